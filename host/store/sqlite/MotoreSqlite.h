// The SQLite engine under Connessione: the embedded store file.
#pragma once

#include <array>
#include <string>
#include <unordered_map>

#include "store/Sql.h"

// Keeps one connection to a store file and the statements compiled on it. Ordinary SQL is compiled
// once and cached by its text, while transaction commands have fixed slots; both kinds must be
// finalized before the connection closes. Errors from either path leave as ErroreMagazzino.
struct sqlite3;
struct sqlite3_stmt;

namespace pandexd {

class MotoreSqlite final : public Motore {
public:
    MotoreSqlite(const std::string& percorso, bool scrittura, int attesaOccupatoMs, bool sincronizzazioneCompleta);
    ~MotoreSqlite() override;
    MotoreSqlite(const MotoreSqlite&) = delete;
    MotoreSqlite& operator=(const MotoreSqlite&) = delete;

    Dialetto DialettoSql() const override { return Dialetto::Sqlite; }
    Comando& Prepara(std::string_view sql) override;
    void EseguiTesto(const std::string& sql) override;
    std::int64_t UltimoId() override;
    bool InTransazione() const override;
    bool Guasta() const override { return false; }

    sqlite3* Maniglia() { return db_; }
    // Must be called before another SQLite call on this connection, which could replace the
    // message it reads.
    [[noreturn]] void Fallisci(int codice) const;

private:
    class ComandoSqlite;
    // BEGIN, COMMIT and ROLLBACK run around every request: kept compiled, one each.
    static constexpr std::array<const char*, 4> TestiControllo = {"BEGIN", "BEGIN IMMEDIATE", "COMMIT", "ROLLBACK"};
    sqlite3_stmt** ControlloTransazione(const std::string& sql);
    void EseguiControllo(sqlite3_stmt*& stmt, const std::string& sql);

    sqlite3* db_ = nullptr;
    // Matched to TestiControllo by position; null until that command first runs.
    std::array<sqlite3_stmt*, TestiControllo.size()> controlli_{};
    std::unordered_map<std::string, std::unique_ptr<ComandoSqlite>> cache_;
};

}  // namespace pandexd
