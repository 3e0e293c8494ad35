// Builds a chip database file from SQL scripts at build time, so the demo
// databases need nothing but the SQLite library that the program links.
// Usage: chipdbgen <output.dbs> <script.sql>...
// The scripts are ours and run as they are; the file appears only when
// every script ran (temporary file, then rename).
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <output.dbs> <script.sql>...\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    const std::string tmp = out + ".tmp";
    std::remove(tmp.c_str());

    sqlite3* db = nullptr;
    if (sqlite3_open_v2(tmp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "chipdbgen: cannot create %s: %s\n", tmp.c_str(), db ? sqlite3_errmsg(db) : "?");
        sqlite3_close(db);
        return 1;
    }
    bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (int i = 2; ok && i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "chipdbgen: cannot read %s\n", argv[i]);
            ok = false;
            break;
        }
        std::stringstream ss;
        ss << in.rdbuf();
        char* err = nullptr;
        if (sqlite3_exec(db, ss.str().c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::fprintf(stderr, "chipdbgen: %s: %s\n", argv[i], err ? err : "?");
            sqlite3_free(err);
            ok = false;
        }
    }
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    if (!ok || std::rename(tmp.c_str(), out.c_str()) != 0) {
        std::remove(tmp.c_str());
        std::fprintf(stderr, "chipdbgen: %s not written\n", out.c_str());
        return 1;
    }
    return 0;
}
