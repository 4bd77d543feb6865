#include "Report.h"

#include "Dialogs.h"
#include "Forms.h"

#include "CardPage.h"
#include "Exceptions.h"
#include "PrintJobs.h"
#include "Printers.h"

#include <QCoreApplication>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

const QString kDefault = QStringLiteral("Default");
const QString kCurrent = QStringLiteral("Current");
const QString kCustomPaper = QStringLiteral("Custom");

QString ScreenCannotPrint()
{
    return QStringLiteral("Screen printer does not support printing.");
}

QString RendererWarning()
{
    return QString::fromUtf8("O Windows nao pode imprimir devido a um problema com a configuraçao da impressora atual.");
}

[[noreturn]] void Unsupported(const TComponent* component, const QString& name, const QString& value)
{
    throw EResourceError(
        QStringLiteral("Form resource: %1.%2: unsupported value '%3'").arg(component->Name, name, value));
}

// Accepts a setting whose only meaningful value is `expected`; any other
// value would ask for behaviour the report does not have.
void Expect(const TComponent* component, const QString& name, const QString& value, const QString& expected)
{
    if (value.compare(expected, Qt::CaseInsensitive) != 0)
        Unsupported(component, name, value);
}

void ExpectBool(const TComponent* component, const QString& name, const TPropValue& value, bool expected)
{
    if (value.AsBoolean(name) != expected)
        Unsupported(component, name, value.text);
}

qint32 Length(const TComponent* component, const QString& name, const TPropValue& value)
{
    const qint64 n = value.AsInteger(name);
    if (n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
        Unsupported(component, name, QString::number(n));
    return static_cast<qint32>(n);
}

QString FloatText(float value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (result.ec != std::errc())
        return QString::number(static_cast<double>(value));
    return QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
}

// Millimetres to whole thousandths: the product with 1000 is exact in a
// double, and nearbyint rounds halves to even.
qint32 Thousandths(float mm)
{
    const double rounded = std::nearbyint(static_cast<double>(mm) * 1000.0);
    if (!(rounded >= std::numeric_limits<qint32>::min() && rounded <= std::numeric_limits<qint32>::max()))
        throw ERangeError(QStringLiteral("Position %1 mm is out of range").arg(FloatText(mm)));
    return static_cast<qint32>(rounded);
}

// The paper a destination gives for the wanted paper name: its name for the
// job and its name for the printer settings.
struct PaperChoice {
    QString media = QString::fromLatin1(kCustomMedia);
    QString name = kCustomPaper;
};

PaperChoice ChoosePaperOf(const TDestination* dest, const QString& wanted)
{
    PaperChoice choice;
    if (!dest)
        return choice;
    if (const std::optional<TMedia> paper = ChoosePaper(dest->Papers(), wanted)) {
        choice.media = paper->name;
        choice.name = paper->description.isEmpty() ? paper->name : paper->description;
    }
    return choice;
}

// The destination entry that the server names as its default now, or null.
TPrinterEntry* CurrentDefaultEntry(TPrinterList& printers, TCupsConnection& connection)
{
    const QString name = CurrentDefaultDestination(connection);
    if (name.isEmpty())
        return nullptr;
    TPrinterEntry* entry = printers.Find(name, Qt::CaseInsensitive);
    return entry && entry->kind == TPrinterEntry::Kind::Destination ? entry : nullptr;
}

// For the selection of a printer, which reports nothing.
TPrinterEntry* CurrentDefaultEntryOrNone(TPrinterList& printers, TCupsConnection* connection)
{
    if (!connection)
        return nullptr;
    try {
        return CurrentDefaultEntry(printers, *connection);
    } catch (const EPrintError&) {
        return nullptr;
    } catch (const TPrintAbandoned&) {
        return nullptr;
    }
}

// While the program waits on the print server it stays alive: window and
// tray events are handled (during a print the timer is stopped, so no tick
// starts), and a quit request gives the wait up.
bool HandleEventsWhileWaiting()
{
    QCoreApplication::processEvents();
    return !(Application && Application->Terminated());
}

} // namespace

void ShowPrintWarning(const QString& text)
{
    MessageDlg(text, TMsgDlgType::mtWarning);
}

// ---------------------------------------------------------------------------
// Printer setup

bool TppPrinterSetup::SetStored(const QString& name, const TPropValue& value)
{
    const TComponent* owner = report_;
    const QString setting = QStringLiteral("PrinterSetup.") + name;
    if (name == QLatin1String("BinName"))
        settings_.BinName = value.AsString(setting);
    else if (name == QLatin1String("DocumentName"))
        settings_.DocumentName = value.AsString(setting);
    else if (name == QLatin1String("Orientation"))
        Expect(owner, setting, value.AsIdent(setting), QStringLiteral("poLandscape"));
    else if (name == QLatin1String("PaperName"))
        settings_.PaperName = value.AsString(setting);
    else if (name == QLatin1String("PrinterName"))
        settings_.PrinterName = value.AsString(setting);
    else if (name == QLatin1String("PaperSize"))
        settings_.PaperSize = static_cast<int>(Length(owner, setting, value));
    else if (name == QLatin1String("mmPaperWidth"))
        settings_.mmPaperWidth = Length(owner, setting, value);
    else if (name == QLatin1String("mmPaperHeight"))
        settings_.mmPaperHeight = Length(owner, setting, value);
    else if (name == QLatin1String("mmMarginLeft"))
        settings_.mmMarginLeft = Length(owner, setting, value);
    else if (name == QLatin1String("mmMarginTop"))
        settings_.mmMarginTop = Length(owner, setting, value);
    else if (name == QLatin1String("mmMarginRight"))
        settings_.mmMarginRight = Length(owner, setting, value);
    else if (name == QLatin1String("mmMarginBottom"))
        settings_.mmMarginBottom = Length(owner, setting, value);
    else
        return false;
    return true;
}

void TppPrinterSetup::SetPrinterName(const QString& name)
{
    const QString wanted = name == kCurrent ? kDefault : name;
    // Selection reports nothing: without an answer from the server the
    // lookups simply find less. It waits within start-up's one wait, and not
    // at all once that has been given up.
    TServerWait& wait = report_->StartUpWait();
    std::unique_ptr<TCupsConnection> connection;
    if (!wait.GaveUp()) {
        try {
            connection = std::make_unique<TCupsConnection>(wait);
            report_->ReadPrinters(*connection);
        } catch (const EPrintError&) {
        } catch (const TPrintAbandoned&) {
        }
    }

    // Without the destinations, only a name that matches "Default" or
    // "Screen" (which come first in the list) selects the same entry as it
    // will once they are read; exactly "Default" needs the server's default.
    TPrinterList& printers = report_->Printers();
    if (!printers.WasRead() && (wanted == kDefault || !printers.Find(wanted, Qt::CaseInsensitive))) {
        pendingName_ = wanted;
        return;
    }
    pendingName_.reset();
    Select(wanted, connection.get());
}

void TppPrinterSetup::Select(const QString& wanted, TCupsConnection* connection)
{
    TPrinterList& printers = report_->Printers();
    TPrinterEntry* entry = nullptr;
    if (wanted == kDefault) {
        entry = CurrentDefaultEntryOrNone(printers, connection);
    } else {
        entry = printers.Find(wanted, Qt::CaseInsensitive);
        if (!entry && !printers.DefaultWhenRead().isEmpty())
            entry = printers.Find(printers.DefaultWhenRead(), Qt::CaseSensitive);
    }
    if (!entry)
        return;

    settings_.PrinterName = wanted == kDefault ? kDefault : entry->name;

    PaperChoice paper;
    if (connection) {
        try {
            std::unique_ptr<TDestination> dest;
            if (entry->kind == TPrinterEntry::Kind::Destination)
                dest = TDestination::Find(*connection, entry->name);
            else if (const TPrinterEntry* def = CurrentDefaultEntryOrNone(printers, connection))
                dest = TDestination::Find(*connection, def->name);
            paper = ChoosePaperOf(dest.get(), settings_.PaperName);
        } catch (const EPrintError&) {
        } catch (const TPrintAbandoned&) {
        }
    }
    settings_.PaperName = paper.name;
}

// ---------------------------------------------------------------------------
// Bands

void TppBand::SetProperty(const QString& name, const TPropValue& value)
{
    if (name == QLatin1String("mmHeight"))
        mmHeight = Length(this, name, value);
    else if (name == QLatin1String("mmBottomOffset"))
        mmBottomOffset = Length(this, name, value);
    else if (name == QLatin1String("mmPrintPosition"))
        mmPrintPosition = Length(this, name, value);
    else
        UnknownProperty(this, name);
}

void TppBand::AddChild(TComponent* child)
{
    auto* label = dynamic_cast<TppLabel*>(child);
    if (!label)
        TComponent::AddChild(child);
    label->band_ = this;
    labels_.push_back(label);
}

// ---------------------------------------------------------------------------
// Labels

void TppLabel::SetProperty(const QString& name, const TPropValue& value)
{
    if (name == QLatin1String("UserName")) {
        userName_ = value.AsString(name);
    } else if (name == QLatin1String("Caption")) {
        caption_ = value.AsString(name);
        text_ = caption_;
    } else if (name == QLatin1String("Font.Name")) {
        fontName_ = value.AsString(name);
    } else if (name == QLatin1String("Font.Size")) {
        const qint64 size = value.AsInteger(name);
        if (size <= 0 || size > 1000)
            Unsupported(this, name, QString::number(size));
        fontSize_ = static_cast<int>(size);
    } else if (name == QLatin1String("Font.Charset")) {
        Expect(this, name, value.AsIdent(name), QStringLiteral("DEFAULT_CHARSET"));
    } else if (name == QLatin1String("Font.Color")) {
        Expect(this, name, value.AsIdent(name), QStringLiteral("clBlack"));
    } else if (name == QLatin1String("Font.Style")) {
        const QStringList style = value.AsSet(name);
        if (!style.isEmpty())
            Unsupported(this, name, style.join(QLatin1Char(',')));
    } else if (name == QLatin1String("TextAlignment")) {
        const QString alignment = value.AsIdent(name);
        if (alignment == QLatin1String("taRightJustified"))
            rightAligned_ = true;
        else if (alignment == QLatin1String("taLeftJustified"))
            rightAligned_ = false;
        else
            Unsupported(this, name, alignment);
    } else if (name == QLatin1String("Transparent")) {
        ExpectBool(this, name, value, true);
    } else if (name == QLatin1String("mmLeft")) {
        mmLeft_ = Length(this, name, value);
    } else if (name == QLatin1String("mmTop")) {
        mmTop_ = Length(this, name, value);
    } else if (name == QLatin1String("mmWidth")) {
        mmWidth_ = Length(this, name, value);
    } else if (name == QLatin1String("mmHeight")) {
        mmHeight_ = Length(this, name, value);
    } else if (name == QLatin1String("BandType")) {
        value.AsInteger(name); // the kind of the holding band; the band itself says it
    } else {
        UnknownProperty(this, name);
    }
}

void TppLabel::SetLeft(float mm)
{
    qint32 left = std::max(Thousandths(mm), 0);
    const qint32 limit = band_ && band_->Report() ? band_->Report()->PrintableWidth() : 85700;
    mmLeft_ = std::min(left, limit);
}

void TppLabel::SetTop(float mm)
{
    mmTop_ = std::max(Thousandths(mm), 0);
}

// ---------------------------------------------------------------------------
// Report

namespace {
int serverWaitOfNewReportsMs = 0;
} // namespace

void TppReport::SetServerWaitOfNewReportsForTesting(int boundMs)
{
    serverWaitOfNewReportsMs = boundMs;
}

TppReport::TppReport(TComponent* owner)
    : TComponent(owner), PrinterSetup(&setup_), printers_(std::make_unique<TPrinterList>()), setup_(this)
{
    if (serverWaitOfNewReportsMs > 0)
        serverWaitMs_ = serverWaitOfNewReportsMs;
}

TServerWait& TppReport::StartUpWait()
{
    if (!startUpWait_)
        startUpWait_ = std::make_unique<TServerWait>(HandleEventsWhileWaiting, serverWaitMs_);
    return *startUpWait_;
}

void TppReport::ReadPrinters(TCupsConnection& connection)
{
    if (printers_->WasRead())
        return;
    printers_->Read(connection);
    if (setup_.pendingName_) {
        const QString name = *setup_.pendingName_;
        setup_.pendingName_.reset();
        setup_.Select(name, &connection);
    }
}

TppReport::~TppReport() = default;

void TppReport::SetProperty(const QString& name, const TPropValue& value)
{
    static const QString prefix = QStringLiteral("PrinterSetup.");
    if (name.startsWith(prefix)) {
        if (!setup_.SetStored(name.mid(prefix.size()), value))
            UnknownProperty(this, name);
    } else if (name == QLatin1String("Units")) {
        Expect(this, name, value.AsIdent(name), QStringLiteral("utMillimeters"));
    } else if (name == QLatin1String("DeviceType")) {
        Expect(this, name, value.AsString(name), QStringLiteral("Printer"));
    } else if (name == QLatin1String("ShowPrintDialog") || name == QLatin1String("ShowCancelDialog")) {
        ExpectBool(this, name, value, false);
    } else if (name == QLatin1String("OutlineSettings.CreateNode")
               || name == QLatin1String("OutlineSettings.CreatePageNodes")
               || name == QLatin1String("OutlineSettings.Enabled")) {
        value.AsBoolean(name); // the outline only serves a preview, which this report never shows
    } else if (name == QLatin1String("Left") || name == QLatin1String("Top")) {
        value.AsInteger(name); // where the form designer drew the report's symbol
    } else if (name == QLatin1String("Version")) {
        Expect(this, name, value.AsString(name), QStringLiteral("7.0"));
    } else if (name == QLatin1String("mmColumnWidth")) {
        Length(this, name, value); // one column: the detail band spans the page
    } else {
        UnknownProperty(this, name);
    }
}

TNotifyEvent* TppReport::Event(const QString& name)
{
    return name == QLatin1String("BeforePrint") ? &BeforePrint : nullptr;
}

void TppReport::AddChild(TComponent* child)
{
    auto* band = dynamic_cast<TppBand*>(child);
    if (!band)
        TComponent::AddChild(child);
    band->report_ = this;
    bands_.push_back(band);
}

void TppReport::Loaded()
{
    const TPrinterSettings& s = setup_.settings_;
    if (s.mmPaperWidth <= 0 || s.mmPaperHeight <= 0)
        throw EResourceError(QStringLiteral("Form resource: %1 has no paper size").arg(Name));

    // By now the whole form has been built: its tray icon and menu work
    // while start-up waits here. Once the server answers, the held jobs that
    // a run which ended abruptly left behind are cancelled.
    try {
        TCupsConnection connection(StartUpWait());
        ReadPrinters(connection);
        CancelHeldJobsOfEndedRuns(connection);
    } catch (const EPrintError&) {
    } catch (const TPrintAbandoned&) {
    }
}

qint32 TppReport::PrintableWidth() const
{
    const TPrinterSettings& s = setup_.settings_;
    return std::max(s.mmPaperWidth - s.mmMarginLeft - s.mmMarginRight, 0);
}

TPrintOutcome TppReport::Print(const QString& card)
{
    TServerWait wait(HandleEventsWhileWaiting, serverWaitMs_);
    try {
        // Until the server has answered for the printer list, each print
        // reads it first, over its own connection and within its own bound;
        // a printer name given meanwhile is selected then, and stays.
        std::unique_ptr<TCupsConnection> connection;
        if (!printers_->WasRead()) {
            connection = std::make_unique<TCupsConnection>(wait);
            ReadPrinters(*connection);
        }

        // Whatever happens, the print leaves the printer settings as they were.
        struct Restore {
            TPrinterSettings& target;
            const TPrinterSettings saved;
            ~Restore() { target = saved; }
        } restore{setup_.settings_, setup_.settings_};
        return PrintOn(setup_.settings_, wait, std::move(connection), card);
    } catch (const TPrintAbandoned&) {
        return TPrintOutcome::NotPrinted;
    }
}

TPrintOutcome TppReport::PrintOn(const TPrinterSettings& settings, TServerWait& wait,
                                 std::unique_ptr<TCupsConnection> connection, const QString& card)
{
    // The printer of this print; "Default" is whatever the server names now.
    TPrinterEntry* entry = nullptr;
    if (settings.PrinterName == kDefault) {
        if (!connection)
            connection = std::make_unique<TCupsConnection>(wait);
        entry = CurrentDefaultEntry(*printers_, *connection);
    } else {
        entry = printers_->Find(settings.PrinterName, Qt::CaseSensitive);
    }
    if (!entry || !entry->usable)
        entry = printers_->Screen();

    // A destination that the server answers it no longer knows, or tells
    // nothing about, is not used again in this run. A server that gives no
    // answer leaves it as it is: the print fails with CUPS's text.
    std::unique_ptr<TDestination> dest;
    if (entry->kind == TPrinterEntry::Kind::Destination) {
        if (!connection)
            connection = std::make_unique<TCupsConnection>(wait);
        // Jobs left by earlier prints come first; an earlier print of this
        // very card that the server carried out counts as this print.
        if (TJobLedger::OfThisRun().Prepare(*connection, card))
            return TPrintOutcome::Printed;
        dest = TDestination::Find(*connection, entry->name);
        if (!dest)
            entry->usable = false;
    }

    TCardPage page;
    if (!page.Begin(settings.mmPaperWidth, settings.mmPaperHeight, dest ? dest->DpiX() : 300,
                    dest ? dest->DpiY() : 300)) {
        ShowPrintWarning(RendererWarning());
        return TPrintOutcome::NotPrinted;
    }

    if (BeforePrint)
        BeforePrint(this);
    if (!dest)
        throw EPrintError(ScreenCannotPrint());

    // Bands follow each other from the top margin; the footer sits on the
    // bottom margin.
    // In 64 bits: any 32-bit position plus the band's offset stays exact.
    qint64 bandTop = settings.mmMarginTop;
    for (const TppBand* band : bands_) {
        const bool footer = dynamic_cast<const TppFooterBand*>(band) != nullptr;
        const qint64 top =
            footer ? qint64(settings.mmPaperHeight) - settings.mmMarginBottom - band->mmHeight : bandTop;
        for (const TppLabel* label : band->Labels()) {
            page.Draw({label->Text(), qint64(settings.mmMarginLeft) + label->mmLeft(), top + label->mmTop(),
                       label->mmWidth(), label->mmHeight(), label->RightAligned(), label->FontName(),
                       label->FontSize()});
            QCoreApplication::processEvents();
        }
        if (!footer)
            bandTop += band->mmHeight;
    }
    const QByteArray pdf = page.Finish();

    dest->SubmitPdf(settings.DocumentName, ChoosePaperOf(dest.get(), settings.PaperName).media, pdf, card);
    return TPrintOutcome::Printed;
}
