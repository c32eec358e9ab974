/*
 * Shows one modal message box and exits with 0 once it is dismissed, without calling exec().
 */
#include <QApplication>
#include <QMessageBox>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvo Studio"));
    QMessageBox::information(nullptr, QStringLiteral("Orvo Studio"),
                             QStringLiteral("Orvo Studio is being built."));
    return 0;
}
