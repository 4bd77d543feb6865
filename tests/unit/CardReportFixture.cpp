/*
 * Builds the main form from its resource under a chosen server wait, picks out the report and its
 * eight labels, and wraps the form's BeforePrint handler to count its calls; FillWith and Place
 * then set the lines and positions that handler prints.
 */
#include "CardReportFixture.h"

#include "FormResource.h"
#include "uMorvika.h"

TCardReport::TCardReport(int serverWaitMs) : form(std::make_unique<TForm1>(nullptr))
{
    TppReport::SetServerWaitOfNewReportsForTesting(serverWaitMs);
    try {
        ReadFormResource(form.get(), QStringLiteral("TForm1"));
    } catch (...) {
        // Reset on failure too, so later reports keep the program's own bound.
        TppReport::SetServerWaitOfNewReportsForTesting(0);
        throw;
    }
    TppReport::SetServerWaitOfNewReportsForTesting(0);
    report = form->rMorvika;
    labels = {form->ppLabel1, form->ppLabel2, form->ppLabel3, form->ppLabel4,
              form->ppLabel5, form->ppLabel6, form->ppLabel7, form->ppLabel8};
    // Counts the calls of the form's own handler, which still does the work.
    report->BeforePrint = [this, handler = report->BeforePrint](TObject* sender) {
        ++beforePrintCalls;
        handler(sender);
    };
}

TCardReport::~TCardReport() = default;

void TCardReport::FillWith(const QStringList& lines)
{
    form->ListBox1->Items.Clear();
    for (const QString& line : lines)
        form->ListBox1->Items.Add(line);
}

void TCardReport::Place(int field, float left, float top)
{
    labels[field - 1]->SetLeft(left);
    labels[field - 1]->SetTop(top);
}
