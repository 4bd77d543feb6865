// The card report: a banded one-page report with text fields, printed
// through CUPS as one PDF page.
#pragma once

#include "Component.h"

class TppBand;
class TppLabel;

// Outcome of a print that did not raise: the page went to the print server
// (Printed), or the page could not even be rendered and the "Warning" box was
// shown (NotPrinted). A failed print raises instead.
enum class TPrintOutcome { Printed, NotPrinted };

class TppPrinterSetup {
public:
    const QString& PrinterName() const { return printerName_; }
    // Selects a printer by name and chooses the paper anew; never raises.
    void SetPrinterName(const QString& name);
    QString PaperName;
    // ... the other settings of the layout

private:
    QString printerName_ = QStringLiteral("Default");
};

class TppLabel : public TComponent {
public:
    using TComponent::TComponent;
    // Millimetres as 32-bit floats, held in whole thousandths.
    void SetLeft(float mm);
    void SetTop(float mm);
    const QString& Text() const { return text_; }
    void SetText(const QString& text) { text_ = text; }

private:
    QString text_;
};

class TppReport : public TComponent {
public:
    using TComponent::TComponent;
    TppPrinterSetup* PrinterSetup = nullptr;
    TNotifyEvent BeforePrint;
    TPrintOutcome Print();
};
