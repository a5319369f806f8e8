// The program's entry: builds the main form and runs the message loop until it closes.
#include "Unit1.h"
#include "vcl/Forms.h"

int main() {
    Application->Initialize();
    Application->CreateForm<TForm1>(Form1);
    Application->Run();
    return 0;
}
