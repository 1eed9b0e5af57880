#pragma once
#include <QFont>
#include <QString>
#include <QWidget>

// A captioned container: a 25-pixel header with the title above one client
// widget. The custom header is a grey band with the title in white bold
// Arial, right-aligned; the standard one is the toolkit's plain caption.
class CMyPaneContainer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 25;
    static constexpr int kMaxTitle = 79;

    explicit CMyPaneContainer(QWidget* parent = nullptr);

    void SetTitle(const QString& title);
    QString Title() const { return m_strTitle; }
    void SetCustomHeader(bool on);
    // The container lays the client out below its header; not owned.
    void SetClient(QWidget* client);
    QWidget* Client() const { return m_pClient; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayoutClient();

    QString m_strTitle;
    QFont m_TitleFont;
    bool m_bCustomHeader = false;
    QWidget* m_pClient = nullptr;
};
