#pragma once
#include <QLineEdit>

class QToolButton;

// A single-line path box with a small "..." button at its right end. The
// button does not browse by itself: a completed click on it tells the owner
// through browseClicked, and the owner runs whatever picker fits.
class CEditBrowserCtrl : public QLineEdit {
    Q_OBJECT
public:
    explicit CEditBrowserCtrl(QWidget* parent = nullptr);

    // Fixed button width in pixels; -1 derives it from the box's height.
    void SetButtonWidth(int width);
    int ButtonWidth() const;
    QToolButton* Button() const { return m_button; }

Q_SIGNALS:
    void browseClicked(QLineEdit* edit);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlaceButton();

    QToolButton* m_button;
    int m_buttonWidth = -1;
};
