// The standard descriptors of a process on Linux, made safe before anything opens a file.
#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed.
// NOTE: a program started with 2>&- would otherwise get its X connection (or any file it opens)
// as descriptor 2, and its failure lines would be written into the X protocol stream.
void OpenClosedStandardDescriptors();
