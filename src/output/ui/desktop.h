// What the output dialogs need beyond their models: where messages go, the file choosers
// and the shell's "open". The desktop program takes the defaults (message boxes owned by
// the dialog, Qt's file dialogs, QDesktopServices); tests put recorders in their place so
// nothing modal or outside the test runs. Main thread only.
#pragma once

#include "base/messages.h"

#include <QDialog>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarvimo::run::ui {
class MessageBoxes;
}

namespace tarvimo::output::ui {

class Desktop {
public:
    virtual ~Desktop() = default;
    // Save and open dialogs remember their folders apart: opening a results file does not
    // move where the next export goes.
    enum class Purpose { Save, Open };
    // A save or open dialog with a Qt filter; the chosen path, nothing when cancelled. It
    // starts at startPath(suggested), and the folder of a chosen file is remembered for the
    // next dialog of its purpose. A save dialog asks before replacing a file unless 'confirmOverwrite' is
    // off (a database file, which is opened, or made when it is new).
    virtual std::optional<QString> saveFileName(QWidget* parent, const QString& filter, const QString& suggested = {},
                                                bool confirmOverwrite = true);
    virtual std::optional<QString> openFileName(QWidget* parent, const QString& filter, const QString& suggested = {});
    // Opens a file with the desktop's program for it (xdg-open); false, with the reason in
    // 'why', when there is no such program or it fails.
    virtual bool openFile(const QString& path, QString* why = nullptr);

    // Where a dialog starts: the file name of 'suggested' (an absolute path, a bare name, or
    // empty) in the folder a dialog was last left in, else in the suggested folder, else in
    // the user's home folder.
    static QString startPath(const QString& suggested, Purpose purpose = Purpose::Save);
    // The folder of the last chosen file (Qt settings "tarvimo/dialogs", lastFolder and
    // lastOpenFolder); empty when none was chosen or it is gone.
    static QString lastFolder(Purpose purpose = Purpose::Save);
    static void rememberFolderOf(const QString& chosenFile, Purpose purpose = Purpose::Save);
};

// The desktop's own file dialogs and shell.
Desktop& systemDesktop();

// Null members take the desktop's own.
struct Services {
    UserMessages* messages = nullptr;
    Desktop* desktop = nullptr;
};

// A filter of the form "文本文件(*.txt)|*.txt|所有文件|*.*" as Qt writes it:
// "文本文件 (*.txt);;所有文件 (*.*)".
QString qtFilter(std::string_view pipeFilter);

// The base of every dialog here: the messages and desktop it and the dialogs it opens use.
class OutputDialog : public QDialog {
    Q_OBJECT
public:
    ~OutputDialog() override;
    UserMessages& messages() { return *messages_; }
    Desktop& desktop() { return *desktop_; }
    // What a dialog opened from this one gets: the same messages and desktop.
    Services services() { return {messages_, desktop_}; }

protected:
    OutputDialog(QWidget* parent, Services services);
    // Cuts the signals of the child widgets to this dialog. A dialog whose model is a member
    // calls it first in its destructor: the children outlive the members, and no signal of a
    // child going away may reach a model that is gone.
    void detachChildren();

private:
    std::unique_ptr<run::ui::MessageBoxes> boxes_;
    UserMessages* messages_;
    Desktop* desktop_;
};

} // namespace tarvimo::output::ui
