// The rows of the account search window's result list, as a table model: two columns (code,
// description). The rows are the accounts of the reply itself, in the order the host sent
// them, shown through an order that the sort rearranges. Nothing is copied or made per cell:
// a cell's text is built when the view asks for it, so 100,000 rows fill, sort and scroll at
// the cost of the rows on screen.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <hostmsg/TabelleConti.h>

namespace zefa::ricerca {

// The list's columns and the two directions of a sort.
inline constexpr int ColonnaCodice = 0;
inline constexpr int ColonnaDescrizione = 1;
inline constexpr int Colonne = 2;
inline constexpr int Crescente = 0;
inline constexpr int Decrescente = 1;

class ModelloCodici : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The list's rows replaced by the accounts of this reply (none for a null one), shown in
    // the current order. The model keeps the reply alive while it shows it.
    void Riempi(std::shared_ptr<const XMLTabCodici> risposta);
    void Svuota() { Riempi(nullptr); }

    // colonna ColonnaCodice or ColonnaDescrizione; senso Crescente or Decrescente. Rows with
    // equal texts keep the order the host sent them in.
    void Ordina(int colonna, int senso);
    int ColonnaOrdine() const { return colonna_; }
    int SensoOrdine() const { return senso_; }

    std::size_t Righe() const { return ordine_.size(); }
    // The account shown at position `posizione` (0-based): its code is the ledger code
    // followed directly by the account code.
    ContoTrovato RigaMostrata(std::size_t posizione) const {
        return risposta_->TabellaCodici.Riga(static_cast<std::size_t>(ordine_[posizione]));
    }
    static std::string Codice(const ContoTrovato& conto) {
        return std::string(conto.CodiceMastro).append(conto.CodiceConto);
    }

    int rowCount(const QModelIndex& genitore = {}) const override;
    int columnCount(const QModelIndex& genitore = {}) const override;
    QVariant data(const QModelIndex& indice, int ruolo) const override;
    QVariant headerData(int sezione, Qt::Orientation orientamento, int ruolo) const override;

    // What a screen reader says of a column's sort state.
    QString StatoOrdine(int colonna) const;

private:
    QVariant Cella(const QModelIndex& indice, int ruolo) const;
    QVariant Testata(int sezione, Qt::Orientation orientamento, int ruolo) const;
    void Riordina();
    const std::vector<QString>& ChiaviDescrizione();

    std::shared_ptr<const XMLTabCodici> risposta_;
    std::vector<int> ordine_;                 // position on screen -> row of the reply's table
    std::vector<QString> chiaviDescrizione_;  // built the first time the descriptions are sorted
    int colonna_ = ColonnaCodice;
    int senso_ = Crescente;
};

// The key descriptions sort by: letters without case or accents ("È" with "e"), so that the
// list reads as an index would.
QString ChiaveOrdinamento(std::string_view testo);

}  // namespace zefa::ricerca
