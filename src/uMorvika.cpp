#include "uMorvika.h"

#include "CardIdentity.h"
#include "Dialogs.h"
#include "FileUtils.h"
#include "IniFiles.h"
#include "PrintJobs.h"
#include "SysUtils.h"

#include <QDir>
#include <cerrno>
#include <memory>

TForm1* Form1 = nullptr;

TForm1::TForm1(TComponent* Owner) : TForm(Owner)
{
    Publish("Timer1", Timer1);
    Publish("RxTrayIcon1", RxTrayIcon1);
    Publish("edtPath", edtPath);
    Publish("edtTime", edtTime);
    Publish("edtImpressora", edtImpressora);
    Publish("FileListBox1", FileListBox1);
    Publish("ListBox1", ListBox1);
    Publish("rMorvika", rMorvika);
    Publish("ppHeaderBand1", ppHeaderBand1);
    Publish("ppDetailBand1", ppDetailBand1);
    Publish("ppFooterBand1", ppFooterBand1);
    Publish("ppLabel1", ppLabel1);
    Publish("ppLabel2", ppLabel2);
    Publish("ppLabel3", ppLabel3);
    Publish("ppLabel4", ppLabel4);
    Publish("ppLabel5", ppLabel5);
    Publish("ppLabel6", ppLabel6);
    Publish("ppLabel7", ppLabel7);
    Publish("ppLabel8", ppLabel8);
    Publish("PopupMenu1", PopupMenu1);
    Publish("Fechar1", Fechar1);
    PublishMethod("Timer1Timer", &TForm1::Timer1Timer);
    PublishMethod("FormCreate", &TForm1::FormCreate);
    PublishMethod("rMorvikaBeforePrint", &TForm1::rMorvikaBeforePrint);
    PublishMethod("Fechar1Click", &TForm1::Fechar1Click);
}

// The path with its file-name part cut before that part's first '.', then
// trimmed. A '.' in the folder part does not cut.
QString TForm1::RetiraExtensao(const QString& Path)
{
    const int nameStart = Path.lastIndexOf(QLatin1Char('/')) + 1;
    const int dot = Path.indexOf(QLatin1Char('.'), nameStart);
    return Trim(dot < 0 ? Path : Path.left(dot));
}

void TForm1::FormCreate(TObject*)
{
    const QString exe = ParamStr0();
    const auto Ini = std::make_unique<TIniFile>(
        IniFileNameFor(ExtractFilePath(exe) + ExtractFileName(RetiraExtensao(exe)) + QStringLiteral(".INI")));
    if (!FileExists(Ini->FileName)) {
        MessageDlg(QStringLiteral("O arquivo de configuração não foi encontrado!\r"
                                  "O gerênciador de impressão não irá funcionar corretamente!"),
                   TMsgDlgType::mtError);
        Application->Terminate();
        return;
    }
    const QString Tela = QStringLiteral("TELA");
    edtPath->SetText(Trim(Ini->ReadString(Tela, QStringLiteral("PATH"), QString())));
    edtTime->SetText(Trim(Ini->ReadString(Tela, QStringLiteral("TIME"), QString())));
    edtImpressora->SetText(Trim(Ini->ReadString(Tela, QStringLiteral("IMPRESSORA"), QString())));
    for (int n = 1; n <= 8; ++n)
        LabelTop[n] = StrToFloat(Trim(Ini->ReadString(Tela, QStringLiteral("TOP%1").arg(n), QString())));
    for (int n = 1; n <= 8; ++n)
        LabelLeft[n] = StrToFloat(Trim(Ini->ReadString(Tela, QStringLiteral("LEFT%1").arg(n), QString())));

    if (DirectoryExists(SpoolFolder()))
        FileListBox1->ApplyFilePath(SpoolFolder());
    // A negative number stands for the unsigned interval of the same 32 bits.
    Timer1->SetInterval(static_cast<uint32_t>(StrToInt(edtTime->Text())));
    Timer1->SetEnabled(true);
    if (!edtImpressora->Text().isEmpty())
        rMorvika->PrinterSetup->SetPrinterName(edtImpressora->Text());
}

void TForm1::Timer1Timer(TObject*)
{
    if (Visible())
        SetVisible(false);
    const QString Folder = SpoolFolder();
    if (!DirectoryExists(Folder))
        return;
    if (FileListBox1->HasBeenPointed())
        FileListBox1->Update();
    else
        FileListBox1->ApplyFilePath(Folder);
    const TFileName Name = FirstCardName();
    if (Name.IsEmpty())
        return;

    // No tick starts while a card is handled; the timer runs again on every
    // way out, one full interval after the card step.
    Timer1->SetEnabled(false);
    try {
        PrintCard(Name);
    } catch (...) {
        Timer1->SetEnabled(true);
        throw;
    }
    Timer1->SetEnabled(true);
}

// Load, place, print, and delete only what was printed.
void TForm1::PrintCard(const TFileName& Name)
{
    if (!FileExists(Name))
        return;
    if (UpperCase(ExtractFileExt(Name)) != QLatin1String(".CAR"))
        return;
    ListBox1->Items.Clear();
    ListBox1->Items.LoadFromFile(Name);
    const auto fields = Fields();
    for (int n = 1; n <= 8; ++n)
        fields[n - 1]->SetLeft(static_cast<float>(LabelLeft[n]));
    for (int n = 1; n <= 8; ++n)
        fields[n - 1]->SetTop(static_cast<float>(LabelTop[n]));
    if (rMorvika->Print(JobKeyOf(Name)) != TPrintOutcome::Printed)
        return;
    // A file written anew under this name since the load stays, to be
    // printed later. The printed file itself must not be printed again.
    if (!DeleteFile(Name))
        KeepPrintedCard(Name, errno);
}

void TForm1::rMorvikaBeforePrint(TObject*)
{
    const auto fields = Fields();
    for (int i = 0; i < 8; ++i)
        fields[i]->SetText(ListBox1->Items[i]);
}

void TForm1::Fechar1Click(TObject*)
{
    Application->Terminate();
}

std::array<TppLabel*, 8> TForm1::Fields() const
{
    return {ppLabel1, ppLabel2, ppLabel3, ppLabel4, ppLabel5, ppLabel6, ppLabel7, ppLabel8};
}

// The configured folder; a relative "PATH" is taken from the directory the
// program was started in, at every use, so the ticks keep finding it after
// listing it has made it the current directory.
QString TForm1::SpoolFolder() const
{
    const QString path = edtPath->Text();
    if (path.isEmpty() || QDir::isAbsolutePath(path))
        return path;
    return QDir(StartupDirectory()).filePath(path);
}

// The first listed card that is not a printed card whose file could not be
// deleted, by the bytes it was listed with; empty when there is none.
TFileName TForm1::FirstCardName() const
{
    const TStrings& items = FileListBox1->Items;
    for (int i = 0; i < items.Count(); ++i) {
        TFileName name = items.FileName(i);
        if (!SkipPrintedCard(name))
            return name;
    }
    return TFileName();
}
