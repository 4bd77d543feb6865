// The program: initialise the application, create the main form, run the
// message loop; the process always ends with exit code 0.
#include "uMorvika.h"

int main(int argc, char* argv[])
{
    TProgram units(argc, argv);
    Application->Initialize();
    Application->CreateForm(Form1);
    Application->Run();
    return 0;
}
