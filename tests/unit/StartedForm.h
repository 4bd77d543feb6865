// Starts the main form as the program does: from the INI file beside the
// running executable (the test binary), written by the test.
#pragma once

#include "Exceptions.h"
#include "uMorvika.h"

#include <QDir>
#include <QFile>
#include <memory>

// Nine keys with the design positions, '.' as the decimal separator.
inline QString DesignPositions()
{
    return QStringLiteral("TOP1=1.852\nTOP2=7.144\nTOP3=12.965\nTOP4=18.256\nTOP5=23.813\nTOP6=28.575\n"
                          "TOP7=33.867\nTOP8=38.894\nLEFT1=8.731\nLEFT2=8.731\nLEFT3=8.731\nLEFT4=60\n"
                          "LEFT5=60\nLEFT6=60\nLEFT7=60\nLEFT8=60\n");
}

// Writes [TELA] with this body beside the executable, creates the form from
// its resource (FormCreate runs) and removes the INI file again.
inline std::unique_ptr<TForm1> StartForm(const QString& body)
{
    const QString ini = ParamStr0() + QStringLiteral(".INI");
    QFile f(ini);
    if (!f.open(QIODevice::WriteOnly))
        return nullptr;
    f.write("[TELA]\n");
    f.write(body.toUtf8());
    f.close();
    auto form = std::make_unique<TForm1>(nullptr);
    form->Create(QStringLiteral("TForm1"));
    QFile::remove(ini);
    return form;
}

// Runs one tick of the form's timer and returns the message of the error it
// raised, if any.
inline QString Tick(TForm1& form)
{
    try {
        form.Timer1Timer(form.Timer1);
    } catch (const Exception& e) {
        return e.Message();
    }
    return {};
}
