// Test runner: the application object for the whole run (fonts, the PDF
// writer, widgets and the default handler need it). Without a display the
// offscreen platform is used.
#include "Forms.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    TProgram units(argc, argv);
    return RUN_ALL_TESTS();
}
