#pragma once

#include "viewmodels/fidelite_clients_viewmodel.h"
#include "widgets/module_list_screen.h"

namespace kesoru {

// "/fidelite_clients": the loyalty programme's members as the server keeps them (the last list
// kept for offline use), search, point adjustment and history. Server only.
class FideliteClientsScreen : public ModuleList<FideliteMembre> {
    Q_OBJECT
public:
    explicit FideliteClientsScreen(QWidget* parent = nullptr);
    ~FideliteClientsScreen() override;

    bool isOffline() const { return _offline; }
    // What the body shows: the message page's text, the list's notice, or empty for the cards.
    QString bodyText() const;
    bool isListShown() const;
    // The point adjustments, one at a time.
    ServerOperation* ajustement() const { return _ajustement; }

protected:
    void _startLoad(int generation, ListPeriod period) override;

private:
    void _showAjusterPoints(const FideliteMembre& membre);
    void _showHistorique(const FideliteMembre& membre);
    void _ouvrirHistorique(const FideliteMembre& membre);

    bool _offline = false;
    ServerOperation* _ajustement;
};

} // namespace kesoru
