// The viewer's start: one copy per machine, the look and its stored setting, the
// main window (which opens the run's log), maximized, with the splash screen over
// it. A file named on the command line opens in the file dialog once the splash
// has gone.
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>

#include "file_access/file_settings.h"
#include "viewer/activity_log.h"
#include "viewer/ui/black_look.h"
#include "viewer/ui/display_text.h"
#include "viewer/ui/main_frame.h"
#include "viewer/ui/recent_files.h"
#include "viewer/ui/single_instance.h"
#include "viewer/ui/splash_screen.h"

namespace {

constexpr int kApplicationLook = 216;

void StoreLook() {
  QSettings settings(QString::fromLatin1(kSettingsOrganization), QString::fromLatin1(kSettingsApplication));
  settings.setValue(QStringLiteral("ApplicationLook"), kApplicationLook);
}

}  // namespace

int main(int argc, char** argv) {
  // Held until the process ends, however it ends.
  static SingleInstanceLock instance_lock;
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorlex"));

  if (instance_lock.AnotherInstanceRunning()) {
    QMessageBox box(QMessageBox::Information, ToQString(kAppCaption),
                    QStringLiteral("Another instance of application is already running"), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return 0;
  }

  ApplyBlackLook(application);
  StoreLook();

  // Both belong to the application and outlive the window.
  static FileSettings file_settings;
  static ActivityLog activity_log;
  CMainFrame window(file_settings, activity_log);
  // Without a window manager (a bare X server) maximizing is only a wish: start
  // with the screen's work area so the window fills it either way.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) window.setGeometry(screen->availableGeometry());
  window.showMaximized();
  SplashScreen* splash = SplashScreen::Start(&window);
  // The splash stays above every window of the program: the dialog waits for it.
  QObject::connect(splash, &SplashScreen::Finished, &window,
                   [&window] { window.OpenArguments(QCoreApplication::arguments()); });
  return application.exec();
}
