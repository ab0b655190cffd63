// The main window in Qt: draws the form, hands each event to the form
// controller's handler of the same name, and shows what the controller asks.
#pragma once

#include "ui/controller/FormController.h"
#include "ui/controller/FormView.h"
#include "ui/controller/UserInteraction.h"
#include "ui/qt/QtChoiceStore.h"

#include <QWidget>

#include <memory>
#include <string>

class QLineEdit;

namespace Ui {
class TForm1;
}

namespace veltrane::ui {

class TForm1 : public QWidget, private FormView {
    Q_OBJECT

public:
    // programFolder ends in '/'; the modules are loaded from it, and nothing
    // is written there (the request stages in the user's temporary folder).
    explicit TForm1(UserInteraction& interaction,
                    std::string programFolder = defaultProgramFolder(), QWidget* parent = nullptr);
    ~TForm1() override;

    FormController& controller() { return *controller_; }
    // FormView's setEnabled would hide the widget's own.
    using QWidget::setEnabled;

    static std::string defaultProgramFolder();

public slots:
    void Button1Click() { controller_->Button1Click(); }
    void Button2Click() { controller_->Button2Click(); }
    void Button3Click() { controller_->Button3Click(); }
    void Button4Click() { controller_->Button4Click(); }
    void Label2Click() { controller_->Label2Click(); }
    void Label3Click() { controller_->Label3Click(); }
    void Label4Click() { controller_->Label4Click(); }
    // "Clear" in Edit2's context menu.
    void Clear1Click() { controller_->ClearAudio2(); }
    // "Restore original" in Edit3's context menu.
    void Restore1Click() { controller_->RestoreOriginal(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    // Files dragged from a file manager; the controller decides what a drop
    // on each control means.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Esc stops a running conversion (after asking).
    void keyPressEvent(QKeyEvent* event) override;

private:
    // FormView
    std::string text(FormControl edit) const override;
    void setText(FormControl edit, const std::string& text) override;
    bool isChecked(FormControl button) const override;
    void setChecked(FormControl button, bool checked) override;
    void showProgress(std::optional<int> percent) override;
    void setEnabled(FormControl control, bool enabled) override;
    void appendLogLine(const std::string& text) override;
    void closeForm() override;
    void postToWindowThread(std::function<void()> task) override;

    QWidget* widgetOf(FormControl control) const;
    // Which path a drop at position (in the form's coordinates) is meant for.
    DropTarget dropTargetAt(const QPoint& position) const;
    QLineEdit* editOf(FormControl edit) const;
    void showEdit2Menu(const QPoint& position);
    void showEdit3Menu(const QPoint& position);

    std::unique_ptr<Ui::TForm1> ui;
    QtChoiceStore choices_;
    std::unique_ptr<FormController> controller_;
    bool centredOnce_ = false;
};

} // namespace veltrane::ui
