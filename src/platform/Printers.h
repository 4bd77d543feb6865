// Printers as the report sees them: the list of entries built once when the
// report is created ("Default", "Screen", then the CUPS destinations), the
// connection to the print server, and what a destination tells about its
// papers and resolution.
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include <cups/cups.h>

// The report's page as the paper sees it: 54 mm wide and 85.7 mm long,
// printed landscape. Sizes in hundredths of a millimetre, as CUPS gives them.
constexpr int kCardPaperWidth = 5400;
constexpr int kCardPaperLength = 8570;
// A paper matches the page when each side is within 1 mm (inclusive).
constexpr int kPaperTolerance = 100;
// The media asked for when the destination has no matching paper.
inline constexpr char kCustomMedia[] = "custom_54x85.7mm_54x85.7mm";

// One paper of a destination.
struct TMedia {
    QString name;        // PWG media name, e.g. "custom_54x85.7mm_54x85.7mm"
    QString description; // the server's text for it
    int width = 0;       // hundredths of a millimetre
    int length = 0;
};

// The paper to use: the media whose name or description is `wanted`,
// else the first within 1 mm of the card, else none (a custom size).
std::optional<TMedia> ChoosePaper(const std::vector<TMedia>& papers, const QString& wanted);

// An open connection to the print server that cupsServer() names.
class TCupsConnection {
public:
    // Raises EPrintError with CUPS's text when the server does not answer.
    TCupsConnection();
    ~TCupsConnection();
    TCupsConnection(const TCupsConnection&) = delete;
    TCupsConnection& operator=(const TCupsConnection&) = delete;
    http_t* Http() const { return http_; }

    // Null when there is no connection: reports nothing.
    static std::unique_ptr<TCupsConnection> TryOpen();

private:
    struct Quiet {};
    explicit TCupsConnection(Quiet);
    http_t* http_ = nullptr;
};

// A destination with the server's information on it.
class TDestination {
public:
    // Looks up `name` ("queue" or "queue/instance"), or the current default
    // destination for an empty name. Null when the server does not know it
    // or gives no information on it.
    static std::unique_ptr<TDestination> Find(TCupsConnection& connection, const QString& name);
    ~TDestination();
    TDestination(const TDestination&) = delete;
    TDestination& operator=(const TDestination&) = delete;

    QString Name() const; // "queue" or "queue/instance"
    std::vector<TMedia> Papers() const;
    // The default resolution in dots per inch; 300 x 300 when it has none.
    int DpiX() const { return dpiX_; }
    int DpiY() const { return dpiY_; }

    // Sends one PDF document as one job titled `title`. Raises EPrintError
    // with CUPS's text when the server refuses any step; returns the job id.
    int SubmitPdf(const QString& title, const QString& media, const QByteArray& pdf);

private:
    TDestination(TCupsConnection& connection, cups_dest_t* dest, cups_dinfo_t* info);
    TCupsConnection& connection_;
    cups_dest_t* dest_;
    cups_dinfo_t* info_;
    int dpiX_ = 300;
    int dpiY_ = 300;
};

// An entry of the printer list.
struct TPrinterEntry {
    enum class Kind { Default, Screen, Destination };
    QString name;
    Kind kind = Kind::Destination;
    bool usable = true;
};

// The printer list: built once, when the report is created, and kept until
// it is released. Destinations added to the server later are not in it.
class TPrinterList {
public:
    TPrinterList(); // asks the server; an unreachable server gives no destinations
    const std::vector<TPrinterEntry>& Entries() const { return entries_; }
    // The entry named exactly `name`, or of that name ignoring case.
    TPrinterEntry* Find(const QString& name, Qt::CaseSensitivity cs);
    TPrinterEntry* Screen() { return &entries_[1]; }
    // The name of the default destination when the list was built, or empty.
    const QString& DefaultAtStart() const { return defaultAtStart_; }

private:
    std::vector<TPrinterEntry> entries_;
    QString defaultAtStart_;
};

// The name of the server's current default destination (honouring LPDEST,
// PRINTER and lpoptions), or empty when there is none or no server answers.
QString CurrentDefaultDestination(TCupsConnection* connection);
