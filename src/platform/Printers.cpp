#include "Printers.h"

#include "Exceptions.h"
#include "PrintJobs.h"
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
// How often a request is sent again after the server asked for credentials.
constexpr int kAuthenticationTries = 3;

std::function<void(TPrintStep)>& StepHook()
{
    static std::function<void(TPrintStep)> hook;
    return hook;
}

void StepStarts(TPrintStep step)
{
    PrintStepStarts(step);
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

// Reads exactly `length` bytes of an IPP message for ippReadIO. httpRead2
// waits for each part through the connection's timeout hook; it gives 0
// once the hook gave up or the server closed the connection.
ssize_t ReadWhole(void* context, ipp_uchar_t* buffer, size_t length)
{
    http_t* http = static_cast<http_t*>(context);
    size_t total = 0;
    while (total < length) {
        const ssize_t n = httpRead2(http, reinterpret_cast<char*>(buffer) + total, length - total);
        if (n <= 0)
            return -1;
        total += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(total);
}

// The text of an answer that refused: its status-message, else the name of
// its status.
QString RefusalText(ipp_t* response)
{
    if (ipp_attribute_t* message = ippFindAttribute(response, "status-message", IPP_TAG_TEXT))
        if (const char* text = ippGetString(message, 0, nullptr); text && *text)
            return QString::fromUtf8(text);
    return QString::fromUtf8(ippErrorString(ippGetStatusCode(response)));
}

QString CannotReachText(http_t* http)
{
    const int error = httpError(http);
    return QStringLiteral("The print server %1 cannot be reached: %2")
        .arg(ServerName(), SystemErrorText(error ? error : EPIPE));
}

} // namespace

void SetPrintStepHookForTesting(std::function<void(TPrintStep)> hook)
{
    StepHook() = std::move(hook);
}

QByteArray ResourceOf(const char* uri)
{
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, user, sizeof user, host, sizeof host, &port,
                        resource, sizeof resource) < HTTP_URI_STATUS_OK)
        return QByteArrayLiteral("/");
    return QByteArray(resource);
}

void PrintStepStarts(TPrintStep step)
{
    if (StepHook())
        StepHook()(step);
}

ipp_status_t TIppAnswer::Status() const
{
    return response ? ippGetStatusCode(response.get()) : IPP_STATUS_ERROR_INTERNAL;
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

TCupsConnection::TCupsConnection(TServerWait& wait) : http_(ConnectWaiting(wait)), wait_(wait)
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
    if (wait_.GaveUp())
        wait_.Raise();
}

TIppAnswer TCupsConnection::Ask(ipp_t* request, const char* resource, const QByteArray& document)
{
    const TIpp owned(request);
    TIppAnswer answer;
    for (int tries = 0; tries < kAuthenticationTries; ++tries) {
        http_status_t status
            = cupsSendRequest(http_, request, resource, ippLength(request) + static_cast<size_t>(document.size()));
        if (status == HTTP_STATUS_CONTINUE && !document.isEmpty())
            status = cupsWriteRequestData(http_, document.constData(), static_cast<size_t>(document.size()));
        if (status == HTTP_STATUS_CONTINUE || status == HTTP_STATUS_OK) {
            do
                status = httpUpdate(http_);
            while (status == HTTP_STATUS_CONTINUE);
        } else if (httpGetFd(http_) < 0 || httpGetStatus(http_) == HTTP_STATUS_ERROR) {
            // libcups could not connect again to send it.
            status = HTTP_STATUS_ERROR;
        } else if (status != HTTP_STATUS_ERROR) {
            // libcups read a refusal while sending, and flushed its body.
            answer.answered = true;
            answer.http = status;
            answer.failure = QString::fromUtf8(cupsLastErrorString());
            return answer;
        }

        if (status == HTTP_STATUS_OK) {
            TIpp response(ippNew());
            ipp_state_t state;
            do
                state = ippReadIO(http_, ReadWhole, 1, nullptr, response.get());
            while (state != IPP_STATE_DATA && state != IPP_STATE_ERROR);
            if (state == IPP_STATE_ERROR) {
                // The message broke off: the server went away or the wait
                // was given up. The connection is of no further use.
                answer.failure = CannotReachText(http_);
                httpShutdown(http_);
                return answer;
            }
            if (httpGetState(http_) != HTTP_STATE_WAITING)
                httpFlush(http_);
            answer.answered = true;
            if (ippGetStatusCode(response.get()) > IPP_STATUS_OK_CONFLICTING)
                answer.failure = RefusalText(response.get());
            answer.response = std::move(response);
            return answer;
        }
        if (status == HTTP_STATUS_ERROR) {
            answer.failure = CannotReachText(http_);
            return answer;
        }
        httpFlush(http_);
        if (status == HTTP_STATUS_UNAUTHORIZED && cupsDoAuthentication(http_, "POST", resource) == 0
            && httpReconnect2(http_, wait_.RemainingMs(), nullptr) == 0)
            continue;
        answer.answered = true;
        answer.http = status;
        answer.failure = QString::fromUtf8(httpStatus(status));
        return answer;
    }
    answer.answered = true;
    answer.http = HTTP_STATUS_UNAUTHORIZED;
    answer.failure = QString::fromUtf8(httpStatus(HTTP_STATUS_UNAUTHORIZED));
    return answer;
}

bool TCupsConnection::RetryInformation(const std::function<bool()>& call)
{
    for (;;) {
        if (call())
            return true;
        const bool brokenOff = httpGetStatus(http_) == HTTP_STATUS_ERROR && httpError(http_) == EINVAL;
        if (!brokenOff || wait_.GaveUp() || !wait_.GoOn())
            return false;
    }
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
    const TIppAnswer answer = connection.Ask(request, "/");
    connection.CheckWait();
    if (!answer.answered)
        throw EPrintError(answer.failure);
    ipp_t* response = answer.response.get();
    // "Not found" in IPP or in HTTP: the server does not know the destination.
    if (answer.Status() == IPP_STATUS_ERROR_NOT_FOUND || answer.http == HTTP_STATUS_NOT_FOUND)
        return nullptr;
    if (!answer.Ok())
        throw EPrintError(answer.failure);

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
    connection.RetryInformation([&] {
        dest->info_ = cupsCopyDestInfo(connection.Http(), &dest->dest_);
        return dest->info_ != nullptr;
    });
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

QByteArray TDestination::Uri() const
{
    return QByteArray(cupsGetOption("printer-uri-supported", dest_.num_options, dest_.options));
}

int TDestination::SubmitPdf(const QString& title, const QString& media, const QByteArray& pdf, const QString& card)
{
    return TJobLedger::OfThisRun().Submit(connection_, Uri(), title, media, pdf, card);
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
    const TIppAnswer answer = connection.Ask(request, "/");
    connection.CheckWait();
    if (!answer.answered)
        throw EPrintError(answer.failure);
    // "Not found" is how the server says it has no printers.
    const bool none = answer.Status() == IPP_STATUS_ERROR_NOT_FOUND;
    if (!none && !answer.Ok())
        throw EPrintError(answer.failure); // a refusal: no list came
    const bool some = !none && ippFindAttribute(answer.response.get(), "printer-name", IPP_TAG_NAME) != nullptr;

    cups_dest_t* dests = nullptr;
    int count = 0;
    connection.RetryInformation([&] {
        cupsFreeDests(count, dests);
        dests = nullptr;
        count = cupsGetDests2(http, &dests);
        return count > 0 || httpGetStatus(http) != HTTP_STATUS_ERROR;
    });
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
    cups_dest_t* dest = nullptr;
    connection.RetryInformation([&] {
        dest = cupsGetNamedDest(connection.Http(), nullptr, nullptr);
        return dest != nullptr;
    });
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
