/*
 * Tests the parser for the text form resource and the building of the main form from its embedded
 * resource. The parser turns nested "object Name: Class" blocks into a tree; each node keeps its
 * settings in order as typed values, and faults carry a message naming their line.
 * ReadFormResource then uses the stored resource for TForm1 to create every component and apply
 * its settings, before any configuration file is read.
 */
#include "Exceptions.h"
#include "FormResource.h"
#include "uMorvika.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

TEST(FormResource, ParsesObjectsSettingsAndNesting)
{
    // The text covers a doubled quote inside a string, a negative integer, a set, a dotted setting
    // name and two levels of nested objects.
    const TResourceObject root = ParseFormResource(QStringLiteral(
        "object Form1: TForm1\n"
        "  Caption = 'It''s'\n"
        "  Left = -3\n"
        "  Font.Style = [fsBold, fsItalic]\n"
        "  object Menu1: TPopupMenu\n"
        "    object Item1: TMenuItem\n"
        "      OnClick = Item1Click\n"
        "    end\n"
        "  end\n"
        "end\n"));
    EXPECT_EQ(root.name, QStringLiteral("Form1"));
    EXPECT_EQ(root.className, QStringLiteral("TForm1"));
    // A dotted name such as Font.Style is kept as a single setting, and nested objects go to
    // children rather than settings.
    ASSERT_EQ(root.settings.size(), 3u);
    EXPECT_EQ(root.settings[0].second.AsString(QStringLiteral("Caption")), QStringLiteral("It's"));
    EXPECT_EQ(root.settings[1].second.AsInteger(QStringLiteral("Left")), -3);
    EXPECT_EQ(root.settings[2].second.AsSet(QStringLiteral("Font.Style")),
              QStringList({QStringLiteral("fsBold"), QStringLiteral("fsItalic")}));
    ASSERT_EQ(root.children.size(), 1u);
    ASSERT_EQ(root.children[0].children.size(), 1u);
    EXPECT_EQ(root.children[0].children[0].settings[0].second.AsIdent(QStringLiteral("OnClick")),
              QStringLiteral("Item1Click"));
}

// Line numbers count from 1. A missing 'end' is found only at the end of the text, so its message
// names no line. "1 2" is rejected as a single value made of two tokens.
TEST(FormResource, FaultsNameTheirLine)
{
    const struct {
        const char* text;
        const char* fault;
    } cases[] = {
        {"object A: TForm1\n  Caption = 'open\nend\n", "line 2: unterminated string"},
        {"object A: TForm1\n  Caption\nend\n", "line 2: expected 'Setting = value'"},
        {"object A: TForm1\n", "missing 'end'"},
        {"end\n", "line 1: 'end' without 'object'"},
        {"object A TForm1\nend\n", "line 1: expected 'object Name: Class'"},
        {"object A: TForm1\n  Left = 1 2\nend\n", "line 2: bad value '1 2'"},
    };
    for (const auto& c : cases) {
        try {
            ParseFormResource(QString::fromUtf8(c.text));
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const EResourceError& e) {
            // Only containment is checked, so the message may hold more text around the fault.
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.fault))) << e.what();
        }
    }
}

// The embedded resource builds every published component of the main form
// with its stored settings, before any configuration is read.
TEST(FormResource, BuildsTheMainForm)
{
    TForm1 form(nullptr);
    // The resource is chosen by class name and applied to an existing form.
    ReadFormResource(&form, QStringLiteral("TForm1"));
    for (TComponent* c : {static_cast<TComponent*>(form.Timer1), static_cast<TComponent*>(form.RxTrayIcon1),
                          static_cast<TComponent*>(form.edtPath), static_cast<TComponent*>(form.edtTime),
                          static_cast<TComponent*>(form.edtImpressora), static_cast<TComponent*>(form.FileListBox1),
                          static_cast<TComponent*>(form.ListBox1), static_cast<TComponent*>(form.rMorvika),
                          static_cast<TComponent*>(form.ppHeaderBand1), static_cast<TComponent*>(form.ppDetailBand1),
                          static_cast<TComponent*>(form.ppFooterBand1), static_cast<TComponent*>(form.ppLabel8),
                          static_cast<TComponent*>(form.PopupMenu1), static_cast<TComponent*>(form.Fechar1)})
        ASSERT_NE(c, nullptr);

    QStringList order;
    // Only the first eight names and the last one are checked; the order of the components between
    // them is not tested.
    for (TComponent* c : form.Components())
        order << c->Name;
    EXPECT_EQ(order.mid(0, 8), QStringList({QStringLiteral("edtPath"), QStringLiteral("edtTime"),
                                            QStringLiteral("edtImpressora"), QStringLiteral("FileListBox1"),
                                            QStringLiteral("ListBox1"), QStringLiteral("Timer1"),
                                            QStringLiteral("RxTrayIcon1"), QStringLiteral("rMorvika")}));
    EXPECT_EQ(order.last(), QStringLiteral("Fechar1"));

    EXPECT_EQ(form.Caption(), QStringLiteral("Form1"));
    // The resource alone decides the position and leaves the form hidden.
    EXPECT_EQ(form.Window()->pos(), QPoint(138, 100));
    EXPECT_FALSE(form.Visible());
    EXPECT_EQ(form.PopupMenu(), form.PopupMenu1);
    // These disabled-timer values are the ones the start-up tests expect when start-up stops
    // before the timer step.
    EXPECT_FALSE(form.Timer1->Enabled());
    EXPECT_EQ(form.Timer1->Interval(), 100u);
    EXPECT_TRUE(form.Timer1->OnTimer);
    EXPECT_EQ(form.FileListBox1->Mask, QStringLiteral("*.car"));
    EXPECT_FALSE(form.edtPath->Visible);
    EXPECT_EQ(form.RxTrayIcon1->Tip(), QStringLiteral("Gerenciador de Impressão"));
    EXPECT_EQ(form.RxTrayIcon1->PopupMenu, form.PopupMenu1);
    // Reading the resource alone is enough for the tray icon to report itself as added.
    EXPECT_TRUE(form.RxTrayIcon1->Added());
    EXPECT_EQ(form.Fechar1->Caption(), QStringLiteral("&Fechar"));
    EXPECT_EQ(form.PopupMenu1->Menu()->actions().size(), 1);
    // BeforePrint is already bound by the resource.
    EXPECT_TRUE(form.rMorvika->BeforePrint);
    EXPECT_EQ(form.rMorvika->PrinterSetup->PrinterName(), QStringLiteral("Default"));
}
