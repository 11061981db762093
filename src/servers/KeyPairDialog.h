#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <optional>

#include <qcoro/qcorotask.h>

class AppTextField;
class Form;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class SegmentSwitch;

// The add ("添加密钥对") and edit ("编辑密钥对") dialog of an SSH key pair.
//
// Adding offers two ways: "导入密钥对" takes an RSA private key as typed,
// "生成密钥对" has the service make a new pair ("rsa.make") and shows it
// read-only. Editing shows the pair's keys read-only and lets the name
// change. A tap on a read-only key puts it on the clipboard (the private key
// decrypted with the session key). "提交" saves the form ("ssh.add" or
// "ssh.update") and closes the dialog with the reply's "ssh".
//
// The dialog works on its own form map: for an edit, a copy of the record, so
// a cancelled or refused rename leaves the caller's record as it was.
class KeyPairDialog : public Page
{
    Q_OBJECT
public:
    explicit KeyPairDialog(std::optional<Map> values = std::nullopt, QWidget *parent = nullptr);

    enum class Mode { Import, Make };

    // The add method chosen ("导入密钥对" or "生成密钥对"); an edit is always Make.
    Mode mode() const { return m_mode; }
    bool isEditing() const { return m_editing; }
    // The form map: "name", "private_key", "public_key" (and the record's other keys when editing).
    const Map &values() const { return m_values; }
    QString title() const { return m_title; }

    AppTextField *nameField() const { return m_name; }
    // nullptr when editing.
    SegmentSwitch *modeSwitch() const { return m_switch; }
    // Import mode: the field the private key is typed into (nullptr in make mode).
    AppTextField *importField() const { return m_importKey; }
    // Make mode: the read-only keys (nullptr in import mode).
    AppTextField *privateKeyField() const { return m_privateKey; }
    AppTextField *publicKeyField() const { return m_publicKey; }
    QLabel *noteLabel() const { return m_note; }
    QToolButton *closeButton() const { return m_closeButton; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *submitButton() const { return m_submit; }
    // The content area under the title row (430 by 390).
    QWidget *contentArea() const { return m_content; }

    // "导入密钥对": back to typing a private key. Keys generated before are
    // dropped, so an imported key never goes out with another pair's public key.
    void chooseImport();
    // "生成密钥对" (again): a new pair from the service replaces both keys.
    QCoro::Task<void> generateKeyPair();
    // "提交": checks the fields, saves, closes with the reply's "ssh". A press
    // while a save is under way does nothing.
    QCoro::Task<void> submitKeyPairForm();

    // Taps on the read-only keys.
    void copyPrivateKey();
    void copyPublicKey();

private:
    void rebuildKeys();
    void addRow(QVBoxLayout *column, QWidget *parent, const QString &label, QWidget *field);

    Map m_values;
    Mode m_mode = Mode::Import;
    bool m_editing = false;
    bool m_saving = false;
    QString m_title;
    Form *m_form = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QWidget *m_keySection = nullptr;
    AppTextField *m_name = nullptr;
    SegmentSwitch *m_switch = nullptr;
    AppTextField *m_importKey = nullptr;
    AppTextField *m_privateKey = nullptr;
    AppTextField *m_publicKey = nullptr;
    QLabel *m_note = nullptr;
    QToolButton *m_closeButton = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_submit = nullptr;
};

// Shows the dialog over the window (values: the record to edit, absent to add)
// and completes with the reply's "ssh" record after a successful save, with
// nothing when it is closed otherwise ("取消" or the close button).
QCoro::Task<std::optional<Map>> showKeyPairDialog(QWidget *context, std::optional<Map> values = std::nullopt);
