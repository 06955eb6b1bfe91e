// harborlaunch: asks which build to start, starts it and ends.
#include <QApplication>

#include "build_starter.h"
#include "launcher_dlg.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    harborlaunch::DesktopBuildStarter starter;
    harborlaunch::CLunderfaxDlg dialog(QCoreApplication::applicationDirPath(), starter);
    dialog.exec();
    return 0;
}
