// What one tick costs before it takes a card: listing a spool folder of
// 10,000 cards, and telling whether a listed card is one kept as printed
// with 10 or 10,000 of them kept. Run by hand: build/tests/listing_benchmark.
#include "CardIdentity.h"
#include "Exceptions.h"
#include "FileCtrl.h"
#include "Strings.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A folder of card files card00000.car ... that is the current directory.
class CardFolder {
public:
    explicit CardFolder(int cards)
    {
        ::chdir(QFile::encodeName(dir_.path()).constData());
        for (int i = 0; i < cards; ++i) {
            const QByteArray name = QByteArray("card") + QByteArray::number(i).rightJustified(5, '0') + ".car";
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            [[maybe_unused]] ssize_t n = ::write(fd, "1\n2\n3\n4\n5\n6\n7\n8\n", 16);
            ::close(fd);
            names_.append(QString::fromLatin1(name));
        }
    }
    const QStringList& Names() const { return names_; }
    QString Path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QStringList names_;
};

void ListTenThousandCards(benchmark::State& state)
{
    const CardFolder folder(10000);
    TFileListBox list(nullptr);
    list.Mask = QStringLiteral("*.car");
    list.ApplyFilePath(folder.Path());
    for (auto _ : state) {
        list.Update();
        benchmark::DoNotOptimize(list.Items.Count());
    }
}
BENCHMARK(ListTenThousandCards)->Unit(benchmark::kMillisecond);

void LookUpAKeptCard(benchmark::State& state)
{
    const CardFolder folder(int(state.range(0)));
    for (const QString& name : folder.Names()) {
        TStrings lines;
        lines.LoadFromFile(name);
        try {
            KeepPrintedCard(name, EPERM); // refused for good: kept
        } catch (const EDeleteError&) {
        }
    }
    const TFileName probe(folder.Names().at(folder.Names().size() / 2));
    for (auto _ : state)
        benchmark::DoNotOptimize(SkipPrintedCard(probe));
}
BENCHMARK(LookUpAKeptCard)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
