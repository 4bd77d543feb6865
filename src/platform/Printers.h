// Printers as the report sees them: the list of entries ("Default",
// "Screen", then the CUPS destinations, read once from the print server), the
// connection to the print server, and what a destination tells about its
// papers and resolution.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <functional>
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

// How long one print may wait on the print server in all: connecting,
// looking up its destination, creating its job and handing over the page.
constexpr int kServerWaitSeconds = 30;

// A print given up while it waited on the print server, because a quit was
// requested meanwhile: nothing is reported, the card is not printed.
struct TPrintAbandoned {};

// The patience of one print with the print server. The connection asks it
// whenever the server has been silent for a moment (a tenth of a second):
// it gives up once the deadline has passed, and otherwise runs `whileWaiting`
// (which handles window events), giving up when that returns false.
class TServerWait {
public:
    explicit TServerWait(std::function<bool()> whileWaiting, int boundMs = kServerWaitSeconds * 1000);
    // False once the wait is given up; it stays given up.
    bool GoOn();
    bool GaveUp() const { return end_ != End::Waiting; }
    // Raises what giving up means: EPrintError naming the server that did
    // not answer in time, or TPrintAbandoned after a quit request.
    [[noreturn]] void Raise() const;
    int RemainingMs() const;

private:
    enum class End { Waiting, TimedOut, Abandoned };
    std::function<bool()> whileWaiting_;
    QElapsedTimer clock_;
    int boundMs_;
    End end_ = End::Waiting;
};

// The steps of a print that ask the print server something, in order.
enum class TPrintStep {
    PrinterList,
    DefaultLookup,
    DestinationLookup,
    DestinationDetails,
    JobCreation,
    DocumentTransfer,
    JobRelease
};
// Tests only: runs as each step begins, before its request goes out.
void SetPrintStepHookForTesting(std::function<void(TPrintStep)> hook);
// Runs the step hook, if a test set one.
void PrintStepStarts(TPrintStep step);

// An IPP message owned by its holder.
struct TIppDelete {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using TIpp = std::unique_ptr<ipp_t, TIppDelete>;

// What the server made of one request.
struct TIppAnswer {
    TIpp response;        // the IPP answer; null when there is none
    bool answered = false; // the server answered at all (in IPP or in HTTP)
    QString failure;      // why there is no IPP answer, or the refusal's text
    http_status_t http = HTTP_STATUS_OK; // an HTTP refusal, when that was the answer
    // The answer's IPP status; a server error when there is none.
    ipp_status_t Status() const;
    bool Ok() const { return response && Status() <= IPP_STATUS_OK_CONFLICTING; }
};

// The path of a URI ("/printers/queue"), the resource its requests go to.
QByteArray ResourceOf(const char* uri);

// An open connection to the print server that cupsServer() names.
class TCupsConnection {
public:
    // Every request waits on the server through `wait`. Raises EPrintError
    // when no connection can be made, or what the wait raises when it gives
    // up first.
    explicit TCupsConnection(TServerWait& wait);
    ~TCupsConnection();
    TCupsConnection(const TCupsConnection&) = delete;
    TCupsConnection& operator=(const TCupsConnection&) = delete;
    http_t* Http() const { return http_; }

    // After a request: raises when its wait was given up meanwhile.
    void CheckWait() const;
    bool WaitGaveUp() const { return wait_.GaveUp(); }

    // Sends `request` (taken over), followed by `document` when there is
    // one, and reads the answer. Every wait for the answer, its header and
    // its IPP message alike, goes through the connection's wait: a server
    // that pauses anywhere is waited for up to the bound.
    TIppAnswer Ask(ipp_t* request, const char* resource, const QByteArray& document = {});

    // Runs one of libcups's own requests for information (`call`, true when
    // it got what it asked for) and runs it again while it failed only
    // because libcups gave up waiting for an answer's IPP message after one
    // silence (it then reports "Invalid argument"): such a pause is waited
    // out up to the bound like any other.
    bool RetryInformation(const std::function<bool()>& call);

private:
    http_t* http_ = nullptr;
    TServerWait& wait_;
};

// A destination with the server's information on it.
class TDestination {
public:
    // Looks `name` ("queue" or "queue/instance") up. Null when the server
    // answered that it does not know it or gave no information on it; raises
    // EPrintError with CUPS's text when it gave no answer (refused, reset,
    // restarted, not in time).
    static std::unique_ptr<TDestination> Find(TCupsConnection& connection, const QString& name);
    ~TDestination();
    TDestination(const TDestination&) = delete;
    TDestination& operator=(const TDestination&) = delete;

    std::vector<TMedia> Papers() const;
    // The default resolution in dots per inch; 300 x 300 when it has none.
    int DpiX() const { return dpiX_; }
    int DpiY() const { return dpiY_; }

    // Sends one PDF document as one job titled `title` (see TJobLedger:
    // created held, released once whole). `card` tells the card it prints
    // (JobKeyOf), empty for none. Raises EPrintError with CUPS's text when
    // the server refuses any step or gives no answer, having cancelled a
    // job already created; returns the job id.
    int SubmitPdf(const QString& title, const QString& media, const QByteArray& pdf, const QString& card = {});
    // The destination's address, the target of its jobs.
    QByteArray Uri() const;

private:
    TDestination(TCupsConnection& connection, const QByteArray& queue, const QByteArray& instance);
    void ReadResolution();
    TCupsConnection& connection_;
    QByteArray queue_, instance_;
    cups_dest_t dest_{};
    cups_dinfo_t* info_ = nullptr;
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

// The printer list: "Default" and "Screen" from the start, the server's
// destinations once the server has answered for them. It is read once and
// never again: destinations added to the server later are not in it.
class TPrinterList {
public:
    TPrinterList(); // not read yet: "Default" and "Screen" only
    // Asks the server for its destinations over `connection`, unless the
    // list has been read already. A server that gives no answer (down,
    // refused, reset, silent until the wait gives up) leaves the list not
    // read: this raises as the connection's requests do. An answer with no
    // destinations is a list that was read.
    void Read(TCupsConnection& connection);
    bool WasRead() const { return read_; }
    const std::vector<TPrinterEntry>& Entries() const { return entries_; }
    // The entry named exactly `name`, or of that name ignoring case.
    TPrinterEntry* Find(const QString& name, Qt::CaseSensitivity cs);
    TPrinterEntry* Screen() { return &entries_[1]; }
    // The name of the default destination when the list was read, or empty.
    const QString& DefaultWhenRead() const { return defaultWhenRead_; }

private:
    std::vector<TPrinterEntry> entries_;
    QString defaultWhenRead_;
    bool read_ = false;
};

// The name of the server's current default destination (honouring LPDEST,
// PRINTER and lpoptions), or empty when the server names none. Raises
// EPrintError when the server gives no answer.
QString CurrentDefaultDestination(TCupsConnection& connection);
