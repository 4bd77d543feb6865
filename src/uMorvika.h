// The main form: it owns every component of the utility and keeps the
// configuration in them. All printing work runs in its timer handler.
#pragma once

#include "ExtCtrls.h"
#include "FileCtrl.h"
#include "Forms.h"
#include "Menus.h"
#include "Report.h"
#include "StdCtrls.h"
#include "TrayIcon.h"

#include <array>

class TForm1 : public TForm {
public:
    explicit TForm1(TComponent* Owner);

    // Components, created from the form resource in this declaration order.
    TTimer* Timer1 = nullptr;
    TRxTrayIcon* RxTrayIcon1 = nullptr;
    TEdit* edtPath = nullptr;
    TEdit* edtTime = nullptr;
    TEdit* edtImpressora = nullptr;
    TFileListBox* FileListBox1 = nullptr;
    TListBox* ListBox1 = nullptr;
    TppReport* rMorvika = nullptr;
    TppHeaderBand* ppHeaderBand1 = nullptr;
    TppDetailBand* ppDetailBand1 = nullptr;
    TppFooterBand* ppFooterBand1 = nullptr;
    TppLabel* ppLabel1 = nullptr;
    TppLabel* ppLabel2 = nullptr;
    TppLabel* ppLabel3 = nullptr;
    TppLabel* ppLabel4 = nullptr;
    TppLabel* ppLabel5 = nullptr;
    TppLabel* ppLabel6 = nullptr;
    TppLabel* ppLabel7 = nullptr;
    TppLabel* ppLabel8 = nullptr;
    TPopupMenu* PopupMenu1 = nullptr;
    TMenuItem* Fechar1 = nullptr;

    QString RetiraExtensao(const QString& Path);
    void Timer1Timer(TObject* Sender);
    void FormCreate(TObject* Sender);
    void rMorvikaBeforePrint(TObject* Sender);
    void Fechar1Click(TObject* Sender);

private:
    friend struct TForm1Access; // lets tests read the positions

    std::array<TppLabel*, 8> Fields() const;
    QString SpoolFolder() const;
    TFileName FirstCardName() const;
    void PrintCard(const TFileName& Name);

    // Top and left edges of ppLabel1 .. ppLabel8 in millimetres, index 1 to 8
    // (index 0 is not used).
    std::array<double, 9> LabelTop{};
    std::array<double, 9> LabelLeft{};
};

extern TForm1* Form1;
