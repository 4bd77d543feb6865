// How a print ends: printed once the server took the whole job, failed with
// a clear error (nothing reaching the queue), or not printed after the
// "Warning" box when the page cannot be rendered at all.
#include "CardPage.h"
#include "CardReportFixture.h"
#include "CupsServer.h"
#include "Exceptions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class PrintOutcome : public WithPrintServer {
protected:
    // SetUpTestSuite runs once for the whole suite, so every test shares these two queues and
    // their server state. The first print on "Default" is expected to reach CardA, so CardA is the
    // default at the start. Tests that change the default or a queue's state put it back before
    // checking their results.
    static void SetUpTestSuite() { StartServer({QStringLiteral("CardA"), QStringLiteral("CardB")}); }
};

TEST_F(PrintOutcome, PrintedOnTheDefaultOfTheMomentAndSettingsKept)
{
    TCardReport card;
    card.FillWith(kEightLines);
    // The count is taken before printing so that WaitForDocument waits for a document beyond it
    // rather than one left by an earlier test.
    const int before = server->DocumentCount();
    EXPECT_EQ(card.report->Print(), TPrintOutcome::Printed);
    EXPECT_FALSE(server->WaitForDocument(before).isEmpty());
    EXPECT_EQ(server->NewestJobQueue(), QStringLiteral("CardA"));

    // "Default" is looked up anew for each print.
    server->SetDefault(QStringLiteral("CardB"));
    EXPECT_EQ(card.report->Print(), TPrintOutcome::Printed);
    // CardA is restored right after the second print and before the check, so later tests find the
    // suite's default unchanged.
    server->SetDefault(QStringLiteral("CardA"));
    EXPECT_EQ(server->NewestJobQueue(), QStringLiteral("CardB"));

    // Printing keeps the report's settings. The name stays "Default" instead of becoming the queue
    // it resolved to, and the card's own paper is kept.
    EXPECT_EQ(card.report->PrinterSetup->PrinterName(), QStringLiteral("Default"));
    EXPECT_EQ(card.report->PrinterSetup->PaperName(), QStringLiteral("CR80 2.13 x 3.38 in"));
    // BeforePrint runs once per print: here two prints give two calls.
    EXPECT_EQ(card.beforePrintCalls, 2);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(card.labels[i]->Text(), kEightLines[i]);
}

TEST_F(PrintOutcome, ShortCardFailsAndNothingReachesTheQueue)
{
    TCardReport card;
    card.FillWith(kEightLines);
    // This first full print fills all eight labels, so the short card below can be told apart from
    // a fresh one.
    ASSERT_EQ(card.report->Print(), TPrintOutcome::Printed);
    const int jobs = server->JobCount();

    // Reading a sixth line from five fails on index 5. Labels 0 to 4 already hold the new lines by
    // then.
    card.FillWith({"a", "b", "c", "d", "e"});
    EXPECT_EQ(FailureOf<EStringListError>(card.report), QStringLiteral("List index out of bounds (5)"));
    // The unchanged job count shows the failure comes before any job is created.
    EXPECT_EQ(server->JobCount(), jobs);
    EXPECT_EQ(card.labels[4]->Text(), QStringLiteral("e"));
    EXPECT_EQ(card.labels[5]->Text(), QStringLiteral("6")) << "fields after the last line keep the previous card";
}

TEST_F(PrintOutcome, ScreenFailsAfterTheFieldsAreFilled)
{
    TCardReport card;
    card.report->PrinterSetup->SetPrinterName(QStringLiteral("screen"));
    card.FillWith(kEightLines);
    const int jobs = server->JobCount();
    EXPECT_EQ(FailureOf<EPrintError>(card.report), ScreenMessage());
    // For "screen" the lines are read and the fields filled (one BeforePrint call, label 8 set)
    // before the print fails.
    EXPECT_EQ(card.beforePrintCalls, 1);
    EXPECT_EQ(card.labels[7]->Text(), QStringLiteral("8"));
    EXPECT_EQ(server->JobCount(), jobs);
}

TEST_F(PrintOutcome, DefaultInstalledAfterStartUpIsNotInTheList)
{
    TCardReport card;
    card.FillWith(kEightLines);
    server->AddQueue(QStringLiteral("Later"));
    server->SetDefault(QStringLiteral("Later"));
    // The list of start-up lacks "Later", so "Default" resolving to it fails the same way as
    // "screen".
    const QString failure = FailureOf<EPrintError>(card.report);
    server->SetDefault(QStringLiteral("CardA"));
    server->DeleteQueue(QStringLiteral("Later"));
    EXPECT_EQ(failure, ScreenMessage());
    EXPECT_EQ(card.report->Print(), TPrintOutcome::Printed) << "the default of the moment is back in the list";
}

TEST_F(PrintOutcome, DeletedQueueStaysUnusableUntilTheListIsBuiltAgain)
{
    TCardReport card;
    card.report->PrinterSetup->SetPrinterName(QStringLiteral("CardB"));
    card.FillWith(kEightLines);
    ASSERT_EQ(card.report->Print(), TPrintOutcome::Printed);

    server->DeleteQueue(QStringLiteral("CardB"));
    const int jobs = server->JobCount();
    // After the queue is deleted, the report marks it unusable. Re-adding it below does not clear
    // that mark for this report.
    EXPECT_EQ(FailureOf<EPrintError>(card.report), ScreenMessage());
    server->AddQueue(QStringLiteral("CardB"));
    EXPECT_EQ(FailureOf<EPrintError>(card.report), ScreenMessage());
    EXPECT_EQ(server->JobCount(), jobs);

    // A program started now sees the queue again.
    TCardReport restarted;
    // A new TCardReport builds a new list, which includes the re-added queue.
    restarted.report->PrinterSetup->SetPrinterName(QStringLiteral("CardB"));
    restarted.FillWith(kEightLines);
    EXPECT_EQ(restarted.report->Print(), TPrintOutcome::Printed);
}

TEST_F(PrintOutcome, RejectingQueueFailsWithTheServersText)
{
    TCardReport card;
    card.FillWith(kEightLines);
    const int jobs = server->JobCount();
    server->Reject(QStringLiteral("CardA"));
    const QString failure = FailureOf<EPrintError>(card.report);
    server->Accept(QStringLiteral("CardA"));
    // The server's own text is passed on. A rejecting queue is not marked unusable, unlike a
    // deleted one.
    EXPECT_TRUE(failure.contains(QStringLiteral("not accepting jobs"))) << failure.toStdString();
    EXPECT_EQ(server->JobCount(), jobs);
    EXPECT_EQ(card.report->Print(), TPrintOutcome::Printed) << "the queue is not marked unusable";
}

TEST_F(PrintOutcome, StoppedServerFailsWithTheServersTextAndIsUsedAgainOnceBack)
{
    TCardReport card;
    card.report->PrinterSetup->SetPrinterName(QStringLiteral("CardA"));
    card.FillWith(kEightLines);
    server->Stop();
    const QString failure = FailureOf<EPrintError>(card.report);
    server->Restart();
    EXPECT_FALSE(failure.isEmpty());
    // A stopped server must not be reported as an unknown printer, so the text differs from the
    // screen message.
    EXPECT_NE(failure, ScreenMessage());
    const int before = server->DocumentCount();
    EXPECT_EQ(card.report->Print(), TPrintOutcome::Printed);
    EXPECT_FALSE(server->WaitForDocument(before).isEmpty());
}

TEST_F(PrintOutcome, UnrenderablePageShowsTheWarningAndIsNotPrinted)
{
    TCardReport card;
    card.FillWith(kEightLines);
    const int jobs = server->JobCount();

    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    bool modal = false;
    // Print shows a modal box and blocks in its event loop. This timer fires inside that loop
    // every 10 ms, records the box and clicks OK so Print can return.
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Ticks before the box appears do nothing.
        if (!box)
            return;
        // Stopping first means a single box is read and answered.
        closer.stop();
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        modal = box->isModal();
        for (QAbstractButton* b : box->buttons())
            buttons << b->text();
        box->button(QMessageBox::Ok)->click();
    });
    closer.start();

    // The flag is set only around this one print so the suite's other tests render normally.
    TCardPage::SetOutputUnavailableForTesting(true);
    const TPrintOutcome outcome = card.report->Print();
    TCardPage::SetOutputUnavailableForTesting(false);

    EXPECT_EQ(outcome, TPrintOutcome::NotPrinted);
    EXPECT_EQ(title, QStringLiteral("Warning"));
    EXPECT_EQ(text, QString::fromUtf8("O Windows nao pode imprimir devido a um problema com a configuraçao da impressora atual."));
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_TRUE(modal);
    EXPECT_EQ(buttons, QStringList{QStringLiteral("OK")});
    // The page is found unrenderable before any line is read, so label 0 keeps its design text
    // "Label1".
    EXPECT_EQ(card.beforePrintCalls, 0) << "no line is read";
    EXPECT_EQ(card.labels[0]->Text(), QStringLiteral("Label1"));
    EXPECT_EQ(server->JobCount(), jobs);
}

} // namespace
