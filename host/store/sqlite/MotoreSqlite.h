// The SQLite engine under Connessione: the embedded store file.
#pragma once

#include <string>
#include <unordered_map>

#include "store/Sql.h"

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
    [[noreturn]] void Fallisci(int codice) const;

private:
    class ComandoSqlite;
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, std::unique_ptr<ComandoSqlite>> cache_;
};

}  // namespace pandexd
