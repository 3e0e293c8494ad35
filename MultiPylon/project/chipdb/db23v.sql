-- Demo chips of the bottom-board family (ZT2300, ZT4100, RX300 ...):
-- "DB23V.dbs". Buffer maps are the data buffer's description text.
INSERT INTO adapter (id, name, attr, sockets) VALUES
  (1, 'ADP-SOP8-208', 257, 1), (2, 'ADP-SOP8-150', 258, 1), (3, 'ADP-WSON8-6x5', 259, 1),
  (4, 'ADP-LQFP48', 513, 1), (5, 'ADP-BGA153-eMMC', 769, 1), (6, 'ADP-TSSOP8', 260, 1),
  (7, 'ADP-TSOP48', 1025, 1);

INSERT INTO chip (id, name, manuid, adapterid, adapter2id, adapter3id, packid, typeid, algofileid, fpgafileid,
                  fpgafile2id, appfileid, spcfileid, mstkfileid, buffsize, chipinfo, buffinfo, debug, opcfgmask,
                  version, modifyinfo, devid, drvparam, sectorsize, helpfileid, progtype) VALUES
  (1, 'W25Q128JVSIQ', 1, 1, 3, 0, 1, 1, 1, 1, 0, 1, 0, 0, 16777216,
   'VCC=3.3V; JEDEC ID=EF4018; 104MHz Quad SPI',
   '<DataPane BufNum = "2">
<Buffer Name = "Main" AddrRange = "0,FFFFFF" OrgValue = "FF" Style = "Byte" Show = "TRUE"></Buffer>
<Buffer Name = "SecurityReg" AddrRange = "1000000,10002FF" OrgValue = "FF" Style = "Byte" Show = "TRUE"></Buffer>
</DataPane>
', 0, 482, 3, 'Quad enable default on', 15679512, 257, 4096, 1, 16777216),
  (2, 'MX25L12835F', 2, 1, 0, 0, 1, 1, 1, 1, 0, 1, 0, 0, 16777216,
   'VCC=3.3V; JEDEC ID=C22018',
   '<DataPane BufNum = "1">
<Buffer Name = "Main" AddrRange = "0,FFFFFF" OrgValue = "FF" Style = "Byte" Show = "TRUE"></Buffer>
</DataPane>
', 0, 482, 2, '', 12722200, 258, 4096, 0, 16777216),
  (3, 'GD25Q64CSIG', 4, 1, 77, 0, 1, 1, 1, 1, 0, 1, 0, 0, 8388608,
   'VCC=3.3V; JEDEC ID=C84017',
   '<DataPane BufNum = "1">
<Buffer Name = "Main" AddrRange = "0,7FFFFF" OrgValue = "FF" Style = "Byte" Show = "TRUE"></Buffer>
</DataPane>
', 0, 482, 1, '', 13123607, 259, 4096, 0, 16777216),
  (4, 'AT24C02C', 3, 2, 6, 0, 1, 2, 2, 2, 0, 2, 0, 0, 256,
   'VCC=1.7V-5.5V; I2C 1MHz; 8-byte page',
   '<DataPane BufNum = "1">
<Buffer Name = "EEPROM" AddrRange = "0,FF" OrgValue = "FF" Style = "Byte" Show = "TRUE"></Buffer>
</DataPane>
', 0, 162, 1, '', 0, 513, 8, 2, 33554432),
  (5, 'STM32F103C8T6', 5, 4, 0, 0, 3, 3, 3, 3, 0, 3, 1, 0, 65552,
   'Cortex-M3; 64KB Flash; SWD',
   '<DataPane BufNum = "2">
<Buffer Name = "Flash" AddrRange = "0,FFFF" OrgValue = "FF" Style = "Byte" Show = "TRUE"></Buffer>
<Buffer Name = "OptionBytes" AddrRange = "10000,1000F" OrgValue = "FF" Style = "Word" Show = "TRUE"></Buffer>
</DataPane>
', 0, 482, 4, 'Read protection level 1 on Secure', 1040, 769, 1024, 3, 83886080),
  (6, 'KLM4G1FETE-B041', 6, 5, 0, 0, 4, 4, 4, 4, 5, 4, 0, 1, 3917479936,
   'eMMC 5.1; 4GB; HS200',
   '<DataPane BufNum = "3">
<Buffer Name = "USER" AddrRange = "0,E8FFFFFF" OrgValue = "0" Style = "Byte" Show = "TRUE"></Buffer>
<Buffer Name = "BOOT1" AddrRange = "E9000000,E93FFFFF" OrgValue = "0" Style = "Byte" Show = "TRUE"></Buffer>
<Buffer Name = "BOOT2" AddrRange = "E9400000,E97FFFFF" OrgValue = "0" Style = "Byte" Show = "TRUE"></Buffer>
</DataPane>
', 0, 16866, 2, '', 5505280, 1025, 524288, 4, 50331649),
  -- Two revisions of one chip in the same adapter: a lookup must not pick one.
  (7, 'W25Q64JVSSIQ', 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 0, 0, 8388608, 'VCC=3.3V; JEDEC ID=EF4017',
   '<DataPane BufNum = "1">
<Buffer Name = "Main" AddrRange = "0,7FFFFF" OrgValue = "FF" Style = "Byte" Show = "TRUE"></Buffer>
</DataPane>
', 0, 482, 1, '', 15679511, 257, 4096, 1, 16777216),
  (8, 'W25Q64JVSSIQ', 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 0, 0, 8388608, 'VCC=3.3V; JEDEC ID=EF4017',
   '<DataPane BufNum = "1">
<Buffer Name = "Main" AddrRange = "0,7FFFFF" OrgValue = "FF" Style = "Byte" Show = "TRUE"></Buffer>
</DataPane>
', 0, 482, 2, 'Revised timing', 15679511, 257, 4096, 1, 16777216),
  -- Ordering code with a quote, as some vendors print it.
  (9, '25LC640A ''I/SN''', 3, 2, 0, 0, 1, 2, 2, 2, 0, 2, 0, 0, 8192, 'VCC=2.5V-5.5V; SPI EEPROM',
   '<DataPane BufNum = "1">
<Buffer Name = "EEPROM" AddrRange = "0,1FFF" OrgValue = "FF" Style = "Byte" Show = "TRUE"></Buffer>
</DataPane>
', 0, 162, 1, '', 0, 514, 32, 0, 33554432),
  -- A withdrawn entry whose package row is gone: never offered.
  (10, 'MX25L6433F', 2, 1, 0, 0, 99, 1, 1, 1, 0, 1, 0, 0, 8388608, 'VCC=3.3V', NULL,
   0, 482, 1, 'withdrawn', 12722199, 258, 4096, 0, 16777216),
  (11, 'MT29F4G08ABADAWP', 7, 7, 0, 0, 6, 5, 5, 6, 0, 5, 0, 0, 553648128, 'SLC NAND 4Gb; 2048+64 page',
   '<DataPane BufNum = "2">
<Buffer Name = "Main" AddrRange = "0,1FFFFFFF" OrgValue = "FF" Style = "Byte" Show = "TRUE"></Buffer>
<Buffer Name = "Spare" AddrRange = "20000000,20FFFFFF" OrgValue = "FF" Style = "Byte" Show = "TRUE"></Buffer>
</DataPane>
', 0, 482, 1, '', 11302, 1281, 131072, 0, 67108864);
