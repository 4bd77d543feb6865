#include "Printers.h"

#include "Exceptions.h"
#include "SystemErrors.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <cstdlib>
#include <iterator>

namespace {

// How often a silent server is asked about: the wait's hook runs this often.
constexpr double kSilenceSeconds = 0.1;
// How long cancelling a job may wait for the server: it runs while a print
// is being given up, possibly on the way out of the program.
constexpr int kCancelWaitMs = 500;

std::function<void(TPrintStep)>& StepHook()
{
    static std::function<void(TPrintStep)> hook;
    return hook;
}

void StepStarts(TPrintStep step)
{
    if (StepHook())
        StepHook()(step);
}

QString LastCupsError()
{
    return QString::fromUtf8(cupsLastErrorString());
}

[[noreturn]] void Refused()
{
    throw EPrintError(LastCupsError());
}

// The server as its users know it: a socket path, or a host and its port.
QString ServerName()
{
    const QString server = QString::fromUtf8(cupsServer());
    if (server.startsWith(QLatin1Char('/')))
        return server;
    return QStringLiteral("%1:%2").arg(server).arg(ippPort());
}

[[noreturn]] void CannotReach(const QString& reason)
{
    throw EPrintError(QStringLiteral("The print server %1 cannot be reached: %2").arg(ServerName(), reason));
}

int OnSilence(http_t*, void* wait)
{
    return static_cast<TServerWait*>(wait)->GoOn() ? 1 : 0;
}

QString DestName(const cups_dest_t* dest)
{
    QString name = QString::fromUtf8(dest->name);
    if (dest->instance)
        name += QLatin1Char('/') + QString::fromUtf8(dest->instance);
    return name;
}

// Splits "queue/instance"; the instance is empty when there is none.
std::pair<QByteArray, QByteArray> SplitName(const QString& name)
{
    const int slash = name.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return {name.toUtf8(), {}};
    return {name.left(slash).toUtf8(), name.mid(slash + 1).toUtf8()};
}

http_t* Connect(int msec)
{
    return httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED,
                        1 /* blocking */, msec, nullptr);
}

// A connection being made on a helper thread, so that the print's thread
// goes on handling events meanwhile. Whoever finishes last closes what the
// other left: a connection the print gave up on is closed by the helper.
struct ConnectAttempt {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    int cancel = 0; // read by libcups between its tries
    http_t* http = nullptr;
    QString error;
};

http_t* ConnectWaiting(TServerWait& wait)
{
    auto attempt = std::make_shared<ConnectAttempt>();
    const QByteArray server = cupsServer();
    const int port = ippPort();
    const int msec = wait.RemainingMs();
    std::thread([attempt, server, port, msec] {
        http_t* http = httpConnect2(server.constData(), port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED,
                                    1 /* blocking */, msec, &attempt->cancel);
        const std::lock_guard lock(attempt->mutex);
        if (attempt->abandoned) {
            if (http)
                httpClose(http);
            return;
        }
        attempt->http = http;
        attempt->error = QString::fromUtf8(cupsLastErrorString());
        attempt->finished = true;
        attempt->done.notify_one();
    }).detach();

    std::unique_lock lock(attempt->mutex);
    while (!attempt->done.wait_for(lock, std::chrono::milliseconds(100), [&] { return attempt->finished; })) {
        lock.unlock();
        const bool goOn = wait.GoOn();
        lock.lock();
        if (!goOn && !attempt->finished) {
            attempt->abandoned = true;
            __atomic_store_n(&attempt->cancel, 1, __ATOMIC_RELAXED);
            wait.Raise();
        }
    }
    if (!attempt->http) {
        if (wait.RemainingMs() <= 1)
            wait.Raise();
        // libcups keeps the system's text of the failed connection.
        CannotReach(attempt->error);
    }
    return attempt->http;
}

// Raises the text of a request that got no answer at all: the connection
// was refused, reset or closed.
[[noreturn]] void NoAnswer(http_t* http)
{
    CannotReach(SystemErrorText(httpError(http)));
}

// Raises the text of a failed job step: CUPS's refusal, or no answer.
[[noreturn]] void JobRefused(http_t* http)
{
    if (httpGetStatus(http) == HTTP_STATUS_ERROR)
        NoAnswer(http);
    Refused();
}

// What the server answered to the last request over `http` (`response`,
// when libcups kept it): true for "not found" (in IPP or HTTP), which means
// it does not know the destination; raises CUPS's text for any other refusal
// and for no answer at all, which says nothing about the destination.
bool AnsweredNotFound(http_t* http, ipp_t* response)
{
    if (httpGetStatus(http) == HTTP_STATUS_ERROR)
        NoAnswer(http);
    const ipp_status_t status = response ? ippGetStatusCode(response) : cupsLastError();
    if (status == IPP_STATUS_ERROR_NOT_FOUND)
        return true;
    if (status > IPP_STATUS_OK_CONFLICTING)
        Refused();
    return false;
}

// The path of a URI ("/printers/queue"), the resource its requests go to.
QByteArray ResourceOf(const char* uri)
{
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, user, sizeof user, host, sizeof host, &port,
                        resource, sizeof resource) < HTTP_URI_STATUS_OK)
        return QByteArrayLiteral("/");
    return QByteArray(resource);
}

} // namespace

void SetPrintStepHookForTesting(std::function<void(TPrintStep)> hook)
{
    StepHook() = std::move(hook);
}

TServerWait::TServerWait(std::function<bool()> whileWaiting, int boundMs)
    : whileWaiting_(std::move(whileWaiting)), boundMs_(boundMs)
{
    clock_.start();
}

bool TServerWait::GoOn()
{
    if (end_ != End::Waiting)
        return false;
    // The deadline is looked at before the hook runs: time the hook spends
    // (a menu held open) is followed by one more look for the answer.
    if (clock_.elapsed() >= boundMs_)
        end_ = End::TimedOut;
    else if (whileWaiting_ && !whileWaiting_())
        end_ = End::Abandoned;
    return end_ == End::Waiting;
}

void TServerWait::Raise() const
{
    if (end_ == End::Abandoned)
        throw TPrintAbandoned{};
    // The bound in use: 30 s in the program, shorter under test.
    throw EPrintError(QStringLiteral("The print server %1 did not answer within %2 s.")
                          .arg(ServerName(), QString::number(boundMs_ / 1000.0)));
}

int TServerWait::RemainingMs() const
{
    return static_cast<int>(std::max<qint64>(boundMs_ - clock_.elapsed(), 1));
}

std::optional<TMedia> ChoosePaper(const std::vector<TMedia>& papers, const QString& wanted)
{
    for (const TMedia& m : papers)
        if (m.name == wanted || m.description == wanted)
            return m;
    for (const TMedia& m : papers)
        if (std::abs(m.width - kCardPaperWidth) <= kPaperTolerance
            && std::abs(m.length - kCardPaperLength) <= kPaperTolerance)
            return m;
    return std::nullopt;
}

TCupsConnection::TCupsConnection(TServerWait& wait) : http_(ConnectWaiting(wait)), wait_(&wait)
{
    httpSetTimeout(http_, kSilenceSeconds, OnSilence, &wait);
}

TCupsConnection::~TCupsConnection()
{
    if (http_)
        httpClose(http_);
}

void TCupsConnection::CheckWait() const
{
    if (wait_ && wait_->GaveUp())
        wait_->Raise();
}

// The destination's attributes asked for over this connection only: when the
// server does not answer, libcups's own lookup by name goes on asking on a
// connection of its own, which waits on the server beyond this print's bound.
std::unique_ptr<TDestination> TDestination::Find(TCupsConnection& connection, const QString& name)
{
    const auto [queue, instance] = SplitName(name);
    StepStarts(TPrintStep::DestinationLookup);
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     queue.constData());
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    static const char* const wanted[] = {"device-uri", "printer-info", "printer-name", "printer-type",
                                         "printer-uri-supported"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(wanted)), nullptr, wanted);
    ipp_t* response = cupsDoRequest(connection.Http(), request, "/");
    const std::unique_ptr<ipp_t, decltype(&ippDelete)> guard(response, ippDelete);
    connection.CheckWait();
    if (AnsweredNotFound(connection.Http(), response))
        return nullptr;

    std::unique_ptr<TDestination> dest(new TDestination(connection, queue, instance));
    for (const char* attrName : wanted) {
        ipp_attribute_t* attr = ippFindAttribute(response, attrName, IPP_TAG_ZERO);
        char value[2048];
        if (attr && ippAttributeString(attr, value, sizeof value) > 0)
            dest->dest_.num_options = cupsAddOption(attrName, value, dest->dest_.num_options, &dest->dest_.options);
    }
    if (!cupsGetOption("printer-uri-supported", dest->dest_.num_options, dest->dest_.options))
        return nullptr; // an answer without the destination's address: no information on it

    StepStarts(TPrintStep::DestinationDetails);
    dest->info_ = cupsCopyDestInfo(connection.Http(), &dest->dest_);
    connection.CheckWait();
    if (!dest->info_) {
        // Not found, or an answer that gave nothing on it: no information.
        AnsweredNotFound(connection.Http(), nullptr);
        return nullptr;
    }
    dest->ReadResolution();
    return dest;
}

TDestination::TDestination(TCupsConnection& connection, const QByteArray& queue, const QByteArray& instance)
    : connection_(connection), queue_(queue), instance_(instance)
{
    dest_.name = queue_.data();
    dest_.instance = instance_.isEmpty() ? nullptr : instance_.data();
}

void TDestination::ReadResolution()
{
    ipp_attribute_t* attr = cupsFindDestDefault(connection_.Http(), &dest_, info_, "printer-resolution");
    if (attr && ippGetValueTag(attr) == IPP_TAG_RESOLUTION) {
        int y = 0;
        ipp_res_t units = IPP_RES_PER_INCH;
        int x = ippGetResolution(attr, 0, &y, &units);
        if (units == IPP_RES_PER_CM) {
            x = static_cast<int>(std::lround(x * 2.54));
            y = static_cast<int>(std::lround(y * 2.54));
        }
        if (x > 0 && y > 0) {
            dpiX_ = x;
            dpiY_ = y;
        }
    }
}

TDestination::~TDestination()
{
    cupsFreeDestInfo(info_);
    cupsFreeOptions(dest_.num_options, dest_.options);
}

std::vector<TMedia> TDestination::Papers() const
{
    std::vector<TMedia> papers;
    cups_dest_t* dest = const_cast<cups_dest_t*>(&dest_);
    const int count = cupsGetDestMediaCount(connection_.Http(), dest, info_, CUPS_MEDIA_FLAGS_DEFAULT);
    for (int i = 0; i < count; ++i) {
        cups_size_t size{};
        if (!cupsGetDestMediaByIndex(connection_.Http(), dest, info_, i, CUPS_MEDIA_FLAGS_DEFAULT, &size))
            continue;
        const char* text = cupsLocalizeDestMedia(connection_.Http(), dest, info_, CUPS_MEDIA_FLAGS_DEFAULT, &size);
        papers.push_back({QString::fromUtf8(size.media), text ? QString::fromUtf8(text) : QString(),
                          size.width, size.length});
    }
    connection_.CheckWait();
    return papers;
}

// The job is created held and released only once its whole document has
// arrived: a job given up on before (a refusal, a server that stopped
// answering, a quit) can never print, even if the server takes the rest of
// the request later, and it is cancelled as well.
int TDestination::SubmitPdf(const QString& title, const QString& media, const QByteArray& pdf)
{
    http_t* http = connection_.Http();
    cups_option_t* options = nullptr;
    int count = 0;
    count = cupsAddOption("copies", "1", count, &options);
    count = cupsAddOption("sides", "one-sided", count, &options);
    count = cupsAddOption("media", media.toUtf8().constData(), count, &options);
    count = cupsAddOption("job-hold-until", "indefinite", count, &options);

    StepStarts(TPrintStep::JobCreation);
    int jobId = 0;
    const QByteArray jobTitle = title.toUtf8();
    const ipp_status_t created = cupsCreateDestJob(http, &dest_, info_, &jobId, jobTitle.constData(), count, options);
    cupsFreeOptions(count, options);
    connection_.CheckWait();
    if (created > IPP_STATUS_OK_CONFLICTING || jobId <= 0)
        JobRefused(http);

    try {
        StepStarts(TPrintStep::DocumentTransfer);
        // The document is finished only when all of it went out: a part of
        // it must not reach the server as a whole document.
        bool sent = cupsStartDestDocument(http, &dest_, info_, jobId, jobTitle.constData(), CUPS_FORMAT_PDF, 0,
                                          nullptr, 1)
                    == HTTP_STATUS_CONTINUE;
        connection_.CheckWait();
        if (sent)
            sent = cupsWriteRequestData(http, pdf.constData(), static_cast<size_t>(pdf.size())) == HTTP_STATUS_CONTINUE;
        connection_.CheckWait();
        if (sent)
            sent = cupsFinishDestDocument(http, &dest_, info_) <= IPP_STATUS_OK_CONFLICTING;
        connection_.CheckWait();
        if (!sent)
            JobRefused(http);

        const char* uri = cupsGetOption("printer-uri-supported", dest_.num_options, dest_.options);
        ipp_t* release = ippNewRequest(IPP_OP_RELEASE_JOB);
        ippAddString(release, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
        ippAddInteger(release, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
        ippAddString(release, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        ipp_t* response = cupsDoRequest(http, release, ResourceOf(uri).constData());
        const std::unique_ptr<ipp_t, decltype(&ippDelete)> guard(response, ippDelete);
        connection_.CheckWait();
        if (!response || ippGetStatusCode(response) > IPP_STATUS_OK_CONFLICTING)
            JobRefused(http);
    } catch (...) {
        CancelJob(jobId);
        throw;
    }
    return jobId;
}

// Over a connection of its own: the print's connection may be in the middle
// of an unanswered request. Bounded, and it handles no events: it runs while
// the print is given up.
void TDestination::CancelJob(int jobId)
{
    TServerWait wait(nullptr, kCancelWaitMs);
    http_t* http = Connect(kCancelWaitMs);
    if (!http)
        return;
    httpSetTimeout(http, kSilenceSeconds, OnSilence, &wait);
    cupsCancelDestJob(http, &dest_, jobId);
    httpClose(http);
}

TPrinterList::TPrinterList()
{
    entries_.push_back({QStringLiteral("Default"), TPrinterEntry::Kind::Default});
    entries_.push_back({QStringLiteral("Screen"), TPrinterEntry::Kind::Screen});
}

// libcups's list tells no answer apart from an answer with no destinations,
// and goes on with further requests of its own after one failed. So the
// server is first asked for its printers directly, and the list counts as
// read only when both that answer and libcups's own requests came.
void TPrinterList::Read(TCupsConnection& connection)
{
    if (read_)
        return;
    StepStarts(TPrintStep::PrinterList);
    http_t* http = connection.Http();
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
    ipp_t* response = cupsDoRequest(http, request, "/");
    const std::unique_ptr<ipp_t, decltype(&ippDelete)> guard(response, ippDelete);
    connection.CheckWait();
    // "Not found" is how the server says it has no printers.
    const bool none = AnsweredNotFound(http, response);
    if (!response)
        Refused(); // an HTTP refusal: no list came
    const bool some = !none && ippFindAttribute(response, "printer-name", IPP_TAG_NAME) != nullptr;

    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(http, &dests);
    const std::unique_ptr<cups_dest_t, std::function<void(cups_dest_t*)>> owned(
        dests, [count](cups_dest_t* d) { cupsFreeDests(count, d); });
    connection.CheckWait();
    if (httpGetStatus(http) == HTTP_STATUS_ERROR)
        NoAnswer(http);
    if (some && count == 0)
        CannotReach(LastCupsError()); // the server stopped answering in between

    for (int i = 0; i < count; ++i)
        entries_.push_back({DestName(&dests[i]), TPrinterEntry::Kind::Destination});
    if (const cups_dest_t* def = cupsGetDest(nullptr, nullptr, count, dests))
        defaultWhenRead_ = DestName(def);
    read_ = true;
}

TPrinterEntry* TPrinterList::Find(const QString& name, Qt::CaseSensitivity cs)
{
    for (TPrinterEntry& e : entries_)
        if (e.name.compare(name, cs) == 0)
            return &e;
    return nullptr;
}

// libcups looks the default up over the given connection only (it asks
// nowhere else when that fails, unlike a lookup by name).
QString CurrentDefaultDestination(TCupsConnection& connection)
{
    StepStarts(TPrintStep::DefaultLookup);
    cups_dest_t* dest = cupsGetNamedDest(connection.Http(), nullptr, nullptr);
    connection.CheckWait();
    if (!dest) {
        // libcups reports "not found" for no default whatever went wrong:
        // whether the server answered at all tells.
        if (httpGetStatus(connection.Http()) == HTTP_STATUS_ERROR)
            NoAnswer(connection.Http());
        return {};
    }
    const QString name = DestName(dest);
    cupsFreeDests(1, dest);
    return name;
}
