// The program's entry: the application, its one window with the files it was
// handed, the event loop.
#include "ui/qt/Application.h"
#include "ui/qt/QtUserInteraction.h"
#include "ui/qt/Unit1.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    veltrane::ui::setUpApplication(application);
    veltrane::ui::QtUserInteraction interaction;
    veltrane::ui::TForm1 Form1(interaction);
    interaction.setOwner(&Form1);
    veltrane::ui::closeOnEndRequest(Form1);
    Form1.show();
    veltrane::ui::takeFilesFromArguments(Form1, QApplication::arguments());
    return application.exec();
}
