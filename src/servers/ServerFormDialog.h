#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <optional>

#include <qcoro/qcorotask.h>

class AppTextField;
class Form;
class LabeledCheckbox;
class QBoxLayout;
class QPushButton;
class QToolButton;
class QWidget;
class SegmentSwitch;
class SelectField;

// The add and edit form of a server ("添加服务器" / "编辑服务器"). Editing
// works on a copy of the given record: the caller's record changes only with
// the saved record this completes with. Completes with the reply's "host"
// after a successful save, nothing when the dialog was closed otherwise.
QCoro::Task<std::optional<Map>> showServerFormDialog(QWidget *context, std::optional<Map> values = std::nullopt);

// The dialog behind showServerFormDialog. Its form map starts as a new
// server's defaults, or as a copy of the given record with the password
// decrypted; the field checks write into it. "提交" sends it with "host.add"
// or "host.update"; a reply with code -10 asks for the panel account first
// and sends it again with "bt_username".
class ServerFormDialog : public Page
{
    Q_OBJECT
public:
    explicit ServerFormDialog(std::optional<Map> values = std::nullopt, QWidget *parent = nullptr);

    bool isEditing() const { return m_editing; }
    QString title() const { return m_title; }
    const Map &values() const { return m_values; }
    // "pwd" (password) or "ssh" (key pair).
    QString mode() const { return m_mode; }
    void setMode(const QString &mode);
    // The key pairs the choice offers ("ssh_list" of "ssh.search").
    const QVariantList &keyPairs() const { return m_keyPairs; }
    // The answer to the key-pair load has arrived (whatever it was).
    bool isKeyPairListLoaded() const { return m_keyPairsLoaded; }

    AppTextField *addressField() const { return m_address; }
    AppTextField *portField() const { return m_port; }
    AppTextField *userField() const { return m_user; }
    AppTextField *passwordField() const { return m_password; }
    AppTextField *aliasField() const { return m_alias; }
    SelectField *keyPairField() const { return m_keyPair; }
    SegmentSwitch *modeSwitch() const { return m_modeSwitch; }
    // "宝塔中文版", "宝塔海外版", "已安装", in that order.
    QList<LabeledCheckbox *> panelBoxes() const { return m_panelBoxes; }
    QWidget *passwordRow() const { return m_passwordRow; }
    QWidget *keyPairRow() const { return m_keyPairRow; }
    QPushButton *createKeyPairButton() const { return m_createKeyPair; }
    QToolButton *closeButton() const { return m_closeButton; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *submitButton() const { return m_submit; }

    void opened() override;

    // Loads the key pairs for the choice (no overlay; a failure shows its toast).
    QCoro::Task<void> loadKeyPairs();
    // The "创建密钥对" handler.
    QCoro::Task<void> createKeyPair();
    // True while "提交" runs (the save, and the panel binding it may ask for).
    bool isSaving() const { return m_saving; }
    // The "提交" handler; a press while a save runs is ignored.
    QCoro::Task<void> submitServerForm();

private:
    void buildKeyPairChoice();
    void choosePanel(const QString &panel, bool ticked);
    void syncForm();

    Map m_values;
    bool m_editing = false;
    QString m_title;
    QString m_mode;
    QVariantList m_keyPairs;
    bool m_keyPairsLoaded = false;
    bool m_saving = false;

    Form *m_form = nullptr;
    AppTextField *m_address = nullptr;
    AppTextField *m_port = nullptr;
    AppTextField *m_user = nullptr;
    AppTextField *m_password = nullptr;
    AppTextField *m_alias = nullptr;
    SelectField *m_keyPair = nullptr;
    SegmentSwitch *m_modeSwitch = nullptr;
    QList<LabeledCheckbox *> m_panelBoxes;
    QStringList m_panelValues;
    QWidget *m_passwordRow = nullptr;
    QWidget *m_keyPairRow = nullptr;
    QBoxLayout *m_keyPairLayout = nullptr;
    QPushButton *m_createKeyPair = nullptr;
    QToolButton *m_closeButton = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_submit = nullptr;
};
