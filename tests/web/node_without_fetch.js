// Put before the unit tests' own script: node from 18 on has fetch, with which emscripten's
// loader asks for the .wasm by a URL that node's fetch refuses for a file path, and the tests never
// start; without it the loader reads the file. The tests' module scope hides the global one.
var fetch = undefined;
