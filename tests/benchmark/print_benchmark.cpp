// What handing one card to the print server costs: the program's print path
// (connection, destination lookup, held job with its uuid noted in the
// journal, document, release) against `lp` sending the same PDF to the same
// queue of a private server. The program should stay within 1.4 times lp's
// time per card. Run by hand: build/tests/print_benchmark.
#include "CardPage.h"
#include "Printers.h"

#include <QGuiApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <stdexcept>

namespace {

QByteArray Run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error((program + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAllStandardError()))
                                     .toStdString());
    return p.readAllStandardOutput();
}

// A private print server with one raw queue "Cards", and a home of its own
// for the program's journal; libcups of this process is pointed at it.
class TPrivateServer {
public:
    TPrivateServer()
    {
        QByteArray pattern("/tmp/cups.XXXXXX");
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        dir_ = QString::fromLocal8Bit(pattern);
        socket_ = QString::fromLocal8Bit(Run(QStringLiteral(BENCHMARK_SOURCE_DIR "/../scripts/private-cups"),
                                             {QStringLiteral("start"), dir_, out_.path(), QStringLiteral("Cards")}))
                      .trimmed();
        qputenv("HOME", home_.path().toLocal8Bit());
        qputenv("CUPS_SERVER", socket_.toLocal8Bit());
        cupsSetServer(nullptr);
    }
    ~TPrivateServer()
    {
        try {
            Run(QStringLiteral(BENCHMARK_SOURCE_DIR "/../scripts/private-cups"), {QStringLiteral("stop"), dir_});
        } catch (...) {
        }
        QTemporaryDir(dir_).remove();
    }
    const QString& Socket() const { return socket_; }

private:
    QTemporaryDir out_, home_;
    QString dir_, socket_;
};

TPrivateServer& Server()
{
    static TPrivateServer server;
    return server;
}

// One card page as the program renders it.
const QByteArray& CardPdf()
{
    static const QByteArray pdf = [] {
        TCardPage page;
        page.Begin(85700, 54000, 300, 300);
        for (int n = 0; n < 8; ++n)
            page.Draw({QStringLiteral("Line %1 of the card").arg(n + 1), 8731, 1852 + n * 5000, 40000, 4000, false,
                       QStringLiteral("Arial Black"), 9});
        return page.Finish();
    }();
    return pdf;
}

void LpPerCard(benchmark::State& state)
{
    Server();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("card.pdf"));
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write(CardPdf());
    f.close();
    for (auto _ : state)
        Run(QStringLiteral("lp"), {QStringLiteral("-d"), QStringLiteral("Cards"), QStringLiteral("-o"),
                                   QStringLiteral("media=") + QString::fromLatin1(kCustomMedia), file});
}
BENCHMARK(LpPerCard)->Unit(benchmark::kMillisecond)->Iterations(100);

void ProgramPerCard(benchmark::State& state)
{
    Server();
    for (auto _ : state) {
        TServerWait wait(nullptr);
        TCupsConnection connection(wait);
        const std::unique_ptr<TDestination> dest = TDestination::Find(connection, QStringLiteral("Cards"));
        dest->SubmitPdf(QStringLiteral("Report"), QString::fromLatin1(kCustomMedia), CardPdf());
    }
}
BENCHMARK(ProgramPerCard)->Unit(benchmark::kMillisecond)->Iterations(100);

} // namespace

int main(int argc, char** argv)
{
    // The page is drawn with fonts, which need a GUI application; no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
