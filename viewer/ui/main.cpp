// The viewer's entry point (replaced as the window is built).
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Quorlex v18.0"));
  window.show();
  return app.exec();
}
