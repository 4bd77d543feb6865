// The card report as the program builds it: the main form read from its
// embedded resource by the program's own reader, without its OnCreate (no
// INI file is read). Tests fill the form's line list; the form's own
// BeforePrint handler copies it into the fields.
#pragma once

#include "Report.h"

#include <QStringList>
#include <array>
#include <memory>

class TForm1;

struct TCardReport {
    // The printer list is read while the form is built, waiting for the
    // print server at most `serverWaitMs` (0: the program's bound), which
    // then bounds each print as well.
    explicit TCardReport(int serverWaitMs = 0);
    ~TCardReport();

    // The lines the form's BeforePrint handler copies into the fields, as
    // if a card file with these lines had been loaded.
    void FillWith(const QStringList& lines);
    void Place(int field, float left, float top); // field 1 .. 8

    std::unique_ptr<TForm1> form;
    TppReport* report = nullptr;
    std::array<TppLabel*, 8> labels{};
    int beforePrintCalls = 0;
};

// Eight card lines, enough for a whole card.
inline const QStringList kEightLines = {"1", "2", "3", "4", "5", "6", "7", "8"};

// The failure of a print on the "Screen" entry.
inline QString ScreenMessage()
{
    return QStringLiteral("Screen printer does not support printing.");
}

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
