-- Chip database layout shared by every programmer family. The program opens
-- these files read-only; only the columns it reads are fixed.
CREATE TABLE manufacture (id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE adapter (id INTEGER PRIMARY KEY, name TEXT NOT NULL, attr INTEGER NOT NULL DEFAULT 0,
                      sockets INTEGER NOT NULL DEFAULT 1);
CREATE TABLE package (id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE chiptype (id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE algofile (id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE fpgafile (id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE appfile (id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE spcfile (id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE mstkofile (id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE helpfile (id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE chip (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    manuid INTEGER NOT NULL,
    adapterid INTEGER NOT NULL,
    adapter2id INTEGER NOT NULL DEFAULT 0,
    adapter3id INTEGER NOT NULL DEFAULT 0,
    packid INTEGER NOT NULL,
    typeid INTEGER NOT NULL,
    algofileid INTEGER NOT NULL,
    fpgafileid INTEGER NOT NULL,
    fpgafile2id INTEGER NOT NULL DEFAULT 0,
    appfileid INTEGER NOT NULL,
    spcfileid INTEGER NOT NULL DEFAULT 0,
    mstkfileid INTEGER NOT NULL DEFAULT 0,
    buffsize INTEGER NOT NULL,
    chipinfo TEXT,
    buffinfo TEXT,
    debug INTEGER NOT NULL DEFAULT 0,
    opcfgmask INTEGER NOT NULL DEFAULT 0,
    version INTEGER NOT NULL DEFAULT 1,
    modifyinfo TEXT,
    devid INTEGER NOT NULL DEFAULT 0,
    drvparam INTEGER NOT NULL DEFAULT 0,
    sectorsize INTEGER NOT NULL DEFAULT 0,
    helpfileid INTEGER NOT NULL DEFAULT 0,
    -- Bits 24-31: the chip class, by the chip type of the demo chips: 1 SPI NOR
    -- flash, 2 serial EEPROM, 3 eMMC (the class the program tells apart: an eMMC
    -- chip's project is made from a master card), 4 NAND, 5 MCU. Bits 0-7 are
    -- not 0 for an adapter of several sockets: its projects enable them all.
    progtype INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX chip_name ON chip (name);
CREATE INDEX adapter_name ON adapter (name);
