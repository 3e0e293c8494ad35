-- The demo extended-options database "extend/OptionExt.db": per chip and
-- adapter, high/low-voltage verification (0 none, 1 high, 2 low, 3 both)
-- and the erase step of Program (0 none, 1 erase, 2 erase if blank fails).
CREATE TABLE ManuTable (ID INTEGER PRIMARY KEY, Name TEXT);
CREATE TABLE AdapterTable (ID INTEGER PRIMARY KEY, Name TEXT, Sockets INTEGER);
CREATE TABLE OptionExtTable (ID INTEGER PRIMARY KEY, ChipName TEXT, ManuID INTEGER, AdapterID INTEGER,
                             HiLoVerify INTEGER, EraseOpt INTEGER DEFAULT 2);
INSERT INTO ManuTable VALUES (1, 'Winbond'), (3, 'Microchip');
INSERT INTO AdapterTable VALUES (1, 'ADP-8X-SOP8-208', 8), (2, 'ADP-SOP8-208', 1), (3, 'ADP-8X-SOP8-150', 8);
INSERT INTO OptionExtTable VALUES
  (1, 'W25Q128JVSIQ', 1, 1, 3, 1),
  (2, 'W25Q128JVSIQ', 1, 2, 1, 2),
  (3, 'AT24C02C', 3, 3, 0, 0);
