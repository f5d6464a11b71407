// Shows the component, types into it, reads the text back and prints
// "qsci ok <length>" when it came back as typed; for trying the cross-built
// library under Wine.
#include <Qsci/qsciscintillabase.h>

#include <QApplication>
#include <QByteArray>
#include <QTimer>

#include <cstdint>
#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QsciScintillaBase editor;
    editor.SendScintilla(QsciScintillaBase::SCI_SETCODEPAGE, QsciScintillaBase::SC_CP_UTF8);
    editor.SendScintilla(QsciScintillaBase::SCI_SETTEXT, "L 1,2,3\r\nB \xC3\xA9\r\n");
    editor.SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    editor.SendScintilla(QsciScintillaBase::SCI_ADDTEXT, uintptr_t(3), "end");
    editor.show();
    int status = 1;
    QTimer::singleShot(200, [&] {
        const long length = editor.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
        QByteArray text(int(length) + 1, '\0');
        editor.SendScintilla(QsciScintillaBase::SCI_GETTEXT, (unsigned long)(length + 1),
                             static_cast<void *>(text.data()));
        text.chop(1);
        const bool same = text == "L 1,2,3\r\nB \xC3\xA9\r\nend";
        const long lines = editor.SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT);
        status = same && lines == 3 ? 0 : 1;
        std::printf("qsci %s %d\n", status == 0 ? "ok" : "wrong", int(QString::fromUtf8(text).size()));
        std::fflush(stdout);
        app.quit();
    });
    app.exec();
    return status;
}
