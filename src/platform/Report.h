// The card report: a banded one-page report with text fields, printed
// through CUPS as one PDF page. Its layout comes from the form resource.
#pragma once

#include "Component.h"
#include "Printers.h"

#include <memory>
#include <optional>
#include <vector>

class TppBand;
class TppLabel;
class TppReport;

// Outcome of a print that did not raise: the page went to the print server
// (Printed), or the page could not even be rendered and the "Warning" box was
// shown (NotPrinted). A failed print raises instead.
enum class TPrintOutcome { Printed, NotPrinted };

// The printer settings of a report. Lengths in thousandths of a millimetre.
struct TPrinterSettings {
    QString PrinterName = QStringLiteral("Default");
    QString PaperName;
    QString BinName;
    QString DocumentName = QStringLiteral("Report");
    int PaperSize = 0;
    qint32 mmPaperWidth = 0;
    qint32 mmPaperHeight = 0;
    qint32 mmMarginLeft = 0, mmMarginTop = 0, mmMarginRight = 0, mmMarginBottom = 0;
};

class TppPrinterSetup {
public:
    explicit TppPrinterSetup(TppReport* report) : report_(report) {}

    const QString& PrinterName() const { return settings_.PrinterName; }
    // Selects a printer by name and chooses the paper anew; never raises and
    // shows nothing. A name that matches no printer selects the destination
    // that was the default when the printer list was read. While the list
    // has not been read, a name whose printer depends on the destinations is
    // kept, and selected by the same rules when the list is read.
    void SetPrinterName(const QString& name);
    const QString& PaperName() const { return settings_.PaperName; }

    const TPrinterSettings& Settings() const { return settings_; }
    // Settings from the form resource ("PrinterSetup." already removed);
    // returns false for a name it does not know.
    bool SetStored(const QString& name, const TPropValue& value);

private:
    friend class TppReport;
    // Selects `wanted` ("Current" already taken as "Default") against the
    // list as it stands, asking the server over `connection` (none: nothing
    // is asked).
    void Select(const QString& wanted, TCupsConnection* connection);
    TppReport* report_;
    TPrinterSettings settings_;
    std::optional<QString> pendingName_;
};

class TppBand : public TComponent {
public:
    explicit TppBand(TComponent* owner) : TComponent(owner) {}
    void SetProperty(const QString& name, const TPropValue& value) override;
    void AddChild(TComponent* child) override;

    qint32 mmHeight = 0;
    qint32 mmBottomOffset = 0;
    qint32 mmPrintPosition = 0;
    TppReport* Report() const { return report_; }
    const std::vector<TppLabel*>& Labels() const { return labels_; }

private:
    friend class TppReport;
    TppReport* report_ = nullptr;
    std::vector<TppLabel*> labels_;
};

class TppHeaderBand : public TppBand {
public:
    explicit TppHeaderBand(TComponent* owner) : TppBand(owner) {}
};

class TppDetailBand : public TppBand {
public:
    explicit TppDetailBand(TComponent* owner) : TppBand(owner) {}
};

class TppFooterBand : public TppBand {
public:
    explicit TppFooterBand(TComponent* owner) : TppBand(owner) {}
};

class TppLabel : public TComponent {
public:
    explicit TppLabel(TComponent* owner) : TComponent(owner) {}
    void SetProperty(const QString& name, const TPropValue& value) override;

    // Millimetres as 32-bit floats, held in whole thousandths: rounded half
    // to even, a negative value gives 0, a left beyond the page's printable
    // width gives that width. Raises ERangeError when the thousandths do not
    // fit 32 bits.
    void SetLeft(float mm);
    void SetTop(float mm);
    qint32 mmLeft() const { return mmLeft_; }
    qint32 mmTop() const { return mmTop_; }
    qint32 mmWidth() const { return mmWidth_; }
    qint32 mmHeight() const { return mmHeight_; }

    const QString& Text() const { return text_; }
    void SetText(const QString& text) { text_ = text; }
    const QString& Caption() const { return caption_; }
    bool RightAligned() const { return rightAligned_; }
    const QString& FontName() const { return fontName_; }
    int FontSize() const { return fontSize_; }

private:
    friend class TppBand;
    TppBand* band_ = nullptr;
    QString text_, caption_, userName_;
    QString fontName_;
    int fontSize_ = 0;
    bool rightAligned_ = false;
    qint32 mmLeft_ = 0, mmTop_ = 0, mmWidth_ = 0, mmHeight_ = 0;
};

class TppReport : public TComponent {
public:
    // The printer list is not read yet: Loaded reads it.
    explicit TppReport(TComponent* owner);
    ~TppReport() override;
    void SetProperty(const QString& name, const TPropValue& value) override;
    TNotifyEvent* Event(const QString& name) override;
    void AddChild(TComponent* child) override;
    // Reads the printer list: the destinations the print server has now.
    // This is start-up's one wait on the server, shared with the selection
    // of a printer: together they wait no longer than a print may, handling
    // window and tray events, and a quit request ends the wait at once. A
    // server that gives no answer leaves the list to the first print.
    void Loaded() override;

    TppPrinterSetup* const PrinterSetup;
    TNotifyEvent BeforePrint;

    // Prints one page on the selected printer without any dialog. While the
    // printer list has not been read, the print reads it first. Returns
    // Printed once the print server has accepted the whole job, NotPrinted
    // after the "Warning" box when the page cannot be rendered at all, or
    // when a quit request came while the print waited on the server;
    // raises for a failed print (EPrintError with the server's text, or
    // whatever BeforePrint raised), in which case nothing was printed.
    // `card` names the card printed (JobKeyOf): a print of it whose release
    // got no answer is settled before it is printed again, and when that
    // print was carried out this one is Printed without sending anything.
    TPrintOutcome Print(const QString& card = QString());

    // The width a field's left edge may reach: paper width less margins.
    qint32 PrintableWidth() const;
    const std::vector<TppBand*>& Bands() const { return bands_; }
    TPrinterList& Printers() { return *printers_; }

    // Tests only: how long each later print may wait on the print server,
    // and start-up when it has not begun to wait yet.
    void SetServerWaitForTesting(int boundMs) { serverWaitMs_ = boundMs; }
    // Tests only: the same for the reports created from now on, so that it
    // bounds their start-up as well (0: the program's bound).
    static void SetServerWaitOfNewReportsForTesting(int boundMs);

private:
    friend class TppPrinterSetup;
    TPrintOutcome PrintOn(const TPrinterSettings& settings, TServerWait& wait,
                          std::unique_ptr<TCupsConnection> connection, const QString& card);
    // The one wait of start-up, begun at its first use.
    TServerWait& StartUpWait();
    // Reads the printer list over `connection` unless it has been read, then
    // selects the printer name that was given while it was not read. Raises
    // as the list's reading does.
    void ReadPrinters(TCupsConnection& connection);
    std::unique_ptr<TPrinterList> printers_;
    std::unique_ptr<TServerWait> startUpWait_;
    TppPrinterSetup setup_;
    std::vector<TppBand*> bands_;
    int serverWaitMs_ = kServerWaitSeconds * 1000;
};

// The modal "Warning" box of a print that cannot render its page: warning
// icon, one "OK" button; returns once it is closed.
void ShowPrintWarning(const QString& text);
