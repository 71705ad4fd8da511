#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// The strip at the foot of a text window for finding text in it: what to
// find, whether case matters, next and previous, and while a long search
// runs its progress and a Cancel button. It only asks; the window searches.
class FindBar : public QWidget {
    Q_OBJECT
public:
    explicit FindBar(QWidget* parent = nullptr);

    QString text() const;
    bool matchCase() const;
    // Shows the bar with the text to find selected, ready to be typed over.
    void open(const QString& preset);

    // A search runs: progress (0-100) and Cancel shown, asking disabled.
    void setSearching(bool searching);
    void setProgress(int percent);
    // "Not found", "Wrapped round the end", or nothing.
    void setResult(const QString& result);
    QString result() const;

    QLineEdit* txtFind;
    QCheckBox* chkMatchCase;
    QPushButton* cmdNext;
    QPushButton* cmdPrevious;
    QProgressBar* prgSearch;
    QPushButton* cmdCancel;
    QPushButton* cmdClose;

signals:
    void findRequested(bool backward);
    void cancelRequested();
    // Hidden by its close button or Escape.
    void closed();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* m_result;
};
