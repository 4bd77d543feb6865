#include "Printers.h"

#include "Exceptions.h"

#include <cmath>
#include <cstdlib>

namespace {

QString LastCupsError()
{
    return QString::fromUtf8(cupsLastErrorString());
}

[[noreturn]] void Refused()
{
    throw EPrintError(LastCupsError());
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

http_t* Connect()
{
    return httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED,
                        1 /* blocking */, 30000, nullptr);
}

} // namespace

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

TCupsConnection::TCupsConnection() : http_(Connect())
{
    if (!http_)
        Refused();
}

TCupsConnection::TCupsConnection(Quiet) : http_(Connect()) {}

TCupsConnection::~TCupsConnection()
{
    if (http_)
        httpClose(http_);
}

std::unique_ptr<TCupsConnection> TCupsConnection::TryOpen()
{
    std::unique_ptr<TCupsConnection> connection(new TCupsConnection(Quiet{}));
    if (!connection->http_)
        return nullptr;
    return connection;
}

std::unique_ptr<TDestination> TDestination::Find(TCupsConnection& connection, const QString& name)
{
    cups_dest_t* dest = nullptr;
    if (name.isEmpty()) {
        dest = cupsGetNamedDest(connection.Http(), nullptr, nullptr);
    } else {
        const auto [queue, instance] = SplitName(name);
        dest = cupsGetNamedDest(connection.Http(), queue.constData(),
                                instance.isEmpty() ? nullptr : instance.constData());
    }
    if (!dest)
        return nullptr;
    cups_dinfo_t* info = cupsCopyDestInfo(connection.Http(), dest);
    if (!info) {
        cupsFreeDests(1, dest);
        return nullptr;
    }
    return std::unique_ptr<TDestination>(new TDestination(connection, dest, info));
}

TDestination::TDestination(TCupsConnection& connection, cups_dest_t* dest, cups_dinfo_t* info)
    : connection_(connection), dest_(dest), info_(info)
{
    ipp_attribute_t* attr = cupsFindDestDefault(connection_.Http(), dest_, info_, "printer-resolution");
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
    cupsFreeDests(1, dest_);
}

QString TDestination::Name() const
{
    return DestName(dest_);
}

std::vector<TMedia> TDestination::Papers() const
{
    std::vector<TMedia> papers;
    const int count = cupsGetDestMediaCount(connection_.Http(), dest_, info_, CUPS_MEDIA_FLAGS_DEFAULT);
    for (int i = 0; i < count; ++i) {
        cups_size_t size{};
        if (!cupsGetDestMediaByIndex(connection_.Http(), dest_, info_, i, CUPS_MEDIA_FLAGS_DEFAULT, &size))
            continue;
        const char* text = cupsLocalizeDestMedia(connection_.Http(), dest_, info_, CUPS_MEDIA_FLAGS_DEFAULT, &size);
        papers.push_back({QString::fromUtf8(size.media), text ? QString::fromUtf8(text) : QString(),
                          size.width, size.length});
    }
    return papers;
}

int TDestination::SubmitPdf(const QString& title, const QString& media, const QByteArray& pdf)
{
    http_t* http = connection_.Http();
    cups_option_t* options = nullptr;
    int count = 0;
    count = cupsAddOption("copies", "1", count, &options);
    count = cupsAddOption("sides", "one-sided", count, &options);
    count = cupsAddOption("media", media.toUtf8().constData(), count, &options);

    int jobId = 0;
    const QByteArray jobTitle = title.toUtf8();
    const ipp_status_t created = cupsCreateDestJob(http, dest_, info_, &jobId, jobTitle.constData(), count, options);
    if (created > IPP_STATUS_OK_CONFLICTING || jobId <= 0) {
        cupsFreeOptions(count, options);
        Refused();
    }

    // From here on a refusal cancels the job, so that no part of it prints
    // while the caller counts the card as not printed.
    bool sent = cupsStartDestDocument(http, dest_, info_, jobId, jobTitle.constData(), CUPS_FORMAT_PDF, 0, nullptr, 1)
                == HTTP_STATUS_CONTINUE;
    cupsFreeOptions(count, options);
    if (sent)
        sent = cupsWriteRequestData(http, pdf.constData(), static_cast<size_t>(pdf.size())) == HTTP_STATUS_CONTINUE;
    if (sent)
        sent = cupsFinishDestDocument(http, dest_, info_) <= IPP_STATUS_OK_CONFLICTING;
    else
        cupsFinishDestDocument(http, dest_, info_);
    if (!sent) {
        const QString reason = LastCupsError();
        cupsCancelDestJob(http, dest_, jobId);
        throw EPrintError(reason);
    }
    return jobId;
}

TPrinterList::TPrinterList()
{
    entries_.push_back({QStringLiteral("Default"), TPrinterEntry::Kind::Default});
    entries_.push_back({QStringLiteral("Screen"), TPrinterEntry::Kind::Screen});
    const std::unique_ptr<TCupsConnection> connection = TCupsConnection::TryOpen();
    if (!connection)
        return;
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(connection->Http(), &dests);
    for (int i = 0; i < count; ++i)
        entries_.push_back({DestName(&dests[i]), TPrinterEntry::Kind::Destination});
    if (const cups_dest_t* def = cupsGetDest(nullptr, nullptr, count, dests))
        defaultAtStart_ = DestName(def);
    cupsFreeDests(count, dests);
}

TPrinterEntry* TPrinterList::Find(const QString& name, Qt::CaseSensitivity cs)
{
    for (TPrinterEntry& e : entries_)
        if (e.name.compare(name, cs) == 0)
            return &e;
    return nullptr;
}

QString CurrentDefaultDestination(TCupsConnection* connection)
{
    if (!connection)
        return {};
    cups_dest_t* dest = cupsGetNamedDest(connection->Http(), nullptr, nullptr);
    if (!dest)
        return {};
    const QString name = DestName(dest);
    cupsFreeDests(1, dest);
    return name;
}
