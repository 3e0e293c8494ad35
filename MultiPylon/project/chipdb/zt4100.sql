-- Demo chips of the single-site programmers: "chipdata_ZT4100.dbs".
INSERT INTO adapter (id, name, attr, sockets) VALUES
  (1, 'ADP-SOP8-208', 257, 1), (2, 'ADP-SOP8-150', 258, 1);

INSERT INTO chip (id, name, manuid, adapterid, adapter2id, adapter3id, packid, typeid, algofileid, fpgafileid,
                  fpgafile2id, appfileid, spcfileid, mstkfileid, buffsize, chipinfo, buffinfo, debug, opcfgmask,
                  version, modifyinfo, devid, drvparam, sectorsize, helpfileid, progtype) VALUES
  (1, 'W25Q128JVSIQ', 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 0, 0, 16777216,
   'VCC=3.3V; JEDEC ID=EF4018',
   '<DataPane BufNum = "1">
<Buffer Name = "Main" AddrRange = "0,FFFFFF" OrgValue = "FF" Style = "Byte" Show = "TRUE"></Buffer>
</DataPane>
', 0, 482, 3, '', 15679512, 257, 4096, 1, 16777216),
  (2, 'GD25Q64CSIG', 4, 1, 0, 0, 1, 1, 1, 1, 0, 1, 0, 0, 8388608, 'VCC=3.3V; JEDEC ID=C84017',
   '<DataPane BufNum = "1">
<Buffer Name = "Main" AddrRange = "0,7FFFFF" OrgValue = "FF" Style = "Byte" Show = "TRUE"></Buffer>
</DataPane>
', 0, 482, 1, '', 13123607, 259, 4096, 0, 16777216),
  (3, 'AT24C02C', 3, 2, 0, 0, 1, 2, 2, 2, 0, 2, 0, 0, 256, 'VCC=1.7V-5.5V; I2C 1MHz',
   '<DataPane BufNum = "1">
<Buffer Name = "EEPROM" AddrRange = "0,FF" OrgValue = "FF" Style = "Byte" Show = "TRUE"></Buffer>
</DataPane>
', 0, 162, 1, '', 0, 513, 8, 2, 33554432);
