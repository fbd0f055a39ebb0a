#pragma once

#include "models/succursale.h"
#include "viewmodels/user_form.h"
#include "widgets/module_list_screen.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;

namespace kesoru {

class RecordFormSheet;

// "/manage_users": the company's accounts as the server holds them, for administrators only:
// created and edited in the user form, deactivated or reactivated, deleted; the list is read again
// from the server after every change accepted.
class ManageUsersScreen : public ModuleList<users::UserRow> {
    Q_OBJECT
public:
    explicit ManageUsersScreen(QWidget* parent = nullptr);
    ~ManageUsersScreen() override;

    bool isAdmin() const { return _admin; }
    const std::vector<Succursale>& branches() const { return _branches; }
    bool isActing() const { return _action->isBusy(); }
    ServerOperation* saveOperation() const { return _save; }
    ServerOperation* cardOperation() const { return _action; }

    // The user form over this screen: a new user (none) or the card's user.
    RecordFormSheet* openForm(const std::optional<users::UserRow>& user);

    // The form's own widgets, found by the open form.
    static QCheckBox* permissionBox(RecordFormSheet* form, const QString& key);
    static QCheckBox* branchBox(RecordFormSheet* form, int64_t id);
    static QLabel* adminNote(RecordFormSheet* form);

protected:
    void _charger() override;
    void _startLoad(int generation, ListPeriod period) override;

private:
    CardView _card(const users::UserRow& u) const;
    void _confirmerSuppression(const users::UserRow& u);
    void _basculerActif(const users::UserRow& u);
    // Shows how an operation of the screen ended; the list is read again once the server holds it.
    void _act(QCoro::Task<OperationResult> call);
    void _answered(const ServiceResult& r);
    void _enregistrer(users::UserFormState state);

    bool _admin = false;
    std::optional<int64_t> _currentUserId;
    std::vector<Succursale> _branches;
    ServerOperation* _save = new ServerOperation(this); // the form's add or update
    ServerOperation* _action = new ServerOperation(this); // a card's status change or deletion
};

} // namespace kesoru
