#include <QApplication>

#include "Shell/TavorinApp.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    tavorin::TavorinApp::configure(application);
    tavorin::TavorinApp app;
    app.start();
    QApplication::exec();
    return 0;
}
