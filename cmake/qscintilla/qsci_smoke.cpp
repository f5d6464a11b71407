// Shows a QScintilla editor, types into it, reads the text back and prints
// "qsci ok <length>" when it came back as typed; for trying the cross-built
// library under Wine.
#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QsciScintilla editor;
    editor.setUtf8(true);
    editor.setText(QStringLiteral("L 1,2,3\r\nB \u00E9\r\n"));
    editor.append(QStringLiteral("end"));
    editor.show();
    int status = 1;
    QTimer::singleShot(200, [&] {
        const QString text = editor.text();
        const bool same = text == QStringLiteral("L 1,2,3\r\nB \u00E9\r\nend");
        status = same && editor.lines() == 3 ? 0 : 1;
        std::printf("qsci %s %d\n", status == 0 ? "ok" : "wrong", int(text.size()));
        std::fflush(stdout);
        app.quit();
    });
    app.exec();
    return status;
}
