// The card report as the program builds it: the rMorvika object of the main
// form's resource, created component by component, without the rest of the
// form. Tests fill it with their own BeforePrint.
#pragma once

#include "Report.h"

#include <QStringList>
#include <array>
#include <memory>

struct TCardReport {
    // Reads resources/TForm1.form; the printer list is read now, waiting for
    // the print server at most `serverWaitMs` (0: the program's bound), which
    // then bounds each print as well.
    explicit TCardReport(int serverWaitMs = 0);
    ~TCardReport();

    // BeforePrint copies these lines into the fields like the form's handler
    // does: line i into field i + 1, each read just before its field is set.
    void FillWith(const QStringList& lines);
    void Place(int field, float left, float top); // field 1 .. 8

    std::unique_ptr<TComponent> owner;
    TppReport* report = nullptr;
    std::array<TppLabel*, 8> labels{};
    int beforePrintCalls = 0;
    int serverWaitMs = 0;
};

// The message of the error of class E that a print raised, or "" when it
// raised none.
template <class E>
QString FailureOf(TppReport* report)
{
    try {
        report->Print();
    } catch (const E& e) {
        return e.Message();
    }
    return {};
}
