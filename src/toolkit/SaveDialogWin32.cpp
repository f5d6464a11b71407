/*
 * Runs the Windows shell's IFileSaveDialog modally and turns its answer into a Qt path. Options,
 * title, filters, folder and name are set before Show, and the result is read only once Show
 * succeeds. The filters are split into strings that the function owns, since the structures handed
 * to Windows merely point at them. Cancelling and a COM failure that leaves no dialog or no path
 * both end as no value.
 */
#include "SaveDialogWin32.h"

#include <QDir>
#include <QFileInfo>
#include <QWidget>

#include <vector>

#include <windows.h>
#include <shobjidl.h>

namespace {

// Releases a COM object when it goes.
template <typename T>
struct Released
{
    T *object = nullptr;
    ~Released()
    {
        if (object)
            object->Release();
    }
    T *operator->() const { return object; }
};

struct FileType
{
    std::wstring name;
    std::wstring patterns;
};

// "Scenario (*.obx) (*.obx *.scn)" -> "Scenario (*.obx)", "*.obx;*.scn": the
// patterns are the last parentheses, the name what comes before them.
FileType toFileType(const QString &qtFilter)
{
    const qsizetype open = qtFilter.lastIndexOf(u'(');
    const qsizetype close = qtFilter.lastIndexOf(u')');
    // Without a closing pair the whole text becomes the name, and the pattern matches any file.
    if (open < 0 || close < open)
        return { qtFilter.toStdWString(), L"*" };
    // simplified() leaves single spaces, so each becomes one semicolon and no empty pattern arises
    // between two.
    const QString patterns = qtFilter.mid(open + 1, close - open - 1).simplified();
    return { qtFilter.left(open).trimmed().toStdWString(),
             QString(patterns).replace(u' ', u';').toStdWString() };
}

} // namespace

std::optional<QString> SaveDialogWin32::ask(QWidget *parent, const QString &title,
                                            const QStringList &qtFilters,
                                            const QString &initialName)
{
    Released<IFileSaveDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&dialog.object))))
        return std::nullopt;
    FILEOPENDIALOGOPTIONS options = 0;
    // Read first, so that the dialog's other default options survive the change below.
    dialog->GetOptions(&options);
    // No default extension is ever set: that is what keeps the name.
    dialog->SetOptions((options & ~FOS_OVERWRITEPROMPT) | FOS_FORCEFILESYSTEM);
    dialog->SetTitle(reinterpret_cast<const wchar_t *>(title.utf16()));

    std::vector<FileType> types;
    for (const QString &filter : qtFilters)
        types.push_back(toFileType(filter));
    // Windows' own structures point into the texts above.
    std::vector<COMDLG_FILTERSPEC> windowsTypes;
    // types must not grow from here on: moving its strings could leave these pointers dangling.
    for (const FileType &type : types)
        windowsTypes.push_back({ type.name.c_str(), type.patterns.c_str() });
    if (!windowsTypes.empty())
        dialog->SetFileTypes(UINT(windowsTypes.size()), windowsTypes.data());

    if (!initialName.isEmpty()) {
        const QFileInfo initial(initialName);
        // A bare name sets no folder; "C:/maps/a.obx" gives the folder "C:\maps" and the name
        // "a.obx".
        if (initialName.contains(u'/') || initialName.contains(u'\\')) {
            const QString folder = QDir::toNativeSeparators(initial.absolutePath());
            Released<IShellItem> item;
            if (SUCCEEDED(SHCreateItemFromParsingName(
                        reinterpret_cast<const wchar_t *>(folder.utf16()), nullptr,
                        IID_PPV_ARGS(&item.object))))
                dialog->SetFolder(item.object);
        }
        dialog->SetFileName(reinterpret_cast<const wchar_t *>(initial.fileName().utf16()));
    }

    // The owner has to be a top-level window, hence window() and not the parent widget's own
    // handle.
    const HWND owner = parent ? reinterpret_cast<HWND>(parent->window()->winId()) : nullptr;
    if (FAILED(dialog->Show(owner)))
        return std::nullopt; // cancelled
    Released<IShellItem> result;
    if (FAILED(dialog->GetResult(&result.object)))
        return std::nullopt;
    wchar_t *path = nullptr;
    if (FAILED(result->GetDisplayName(SIGDN_FILESYSPATH, &path)))
        return std::nullopt;
    // Copied before the shell's buffer is freed, which is the caller's task.
    const QString chosen = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    CoTaskMemFree(path);
    return chosen;
}
