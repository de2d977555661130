// The program's start: the main window arrives with the windows work; until then the
// program says so and points to the command-line front end.
#include <QApplication>
#include <QMessageBox>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Veltrosa");
  QMessageBox::information(nullptr, "Veltrosa",
                           "The Veltrosa window is not built yet. Use veltrosa-cli to scan.");
  return 0;
}
