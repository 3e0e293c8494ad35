-- Demo chips of the gang family (ZT4700, ZT4800, ZT4700F, ZT4700C):
-- "chipdata_ZT4700.dbs". Eight-socket adapters: the programming type's low
-- byte says so, which makes a project's adapter-enable mask 0xFF.
INSERT INTO adapter (id, name, attr, sockets) VALUES
  (1, 'ADP-8X-SOP8-208', 8449, 8), (2, 'ADP-8X-SOP8-150', 8450, 8), (3, 'ADP-8X-BGA153-eMMC', 8961, 8),
  (4, 'ADP-8X-LQFP48', 8705, 8);

INSERT INTO chip (id, name, manuid, adapterid, adapter2id, adapter3id, packid, typeid, algofileid, fpgafileid,
                  fpgafile2id, appfileid, spcfileid, mstkfileid, buffsize, chipinfo, buffinfo, debug, opcfgmask,
                  version, modifyinfo, devid, drvparam, sectorsize, helpfileid, progtype) VALUES
  (1, 'W25Q128JVSIQ', 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 0, 0, 16777216,
   'VCC=3.3V; JEDEC ID=EF4018; 104MHz Quad SPI',
   '<DataPane BufNum = "1">
<Buffer Name = "Main" AddrRange = "0,FFFFFF" OrgValue = "FF" Style = "Byte" Show = "TRUE"></Buffer>
</DataPane>
', 0, 482, 3, '', 15679512, 257, 4096, 1, 16777224),
  (2, 'AT24C02C', 3, 2, 0, 0, 1, 2, 2, 2, 0, 2, 0, 0, 256, 'VCC=1.7V-5.5V; I2C 1MHz',
   '<DataPane BufNum = "1">
<Buffer Name = "EEPROM" AddrRange = "0,FF" OrgValue = "FF" Style = "Byte" Show = "TRUE"></Buffer>
</DataPane>
', 0, 162, 1, '', 0, 513, 8, 2, 33554440),
  (3, 'KLMAG1JETD-B041', 6, 3, 0, 0, 4, 4, 4, 4, 5, 4, 0, 1, 0,
   'eMMC 5.1; 16GB; HS400',
   '<DataPane BufNum = "3">
<Buffer Name = "USER" AddrRange = "0,3A3DFFFFF" OrgValue = "0" Style = "Byte" Show = "TRUE"></Buffer>
<Buffer Name = "BOOT1" AddrRange = "3A3E00000,3A41FFFFF" OrgValue = "0" Style = "Byte" Show = "TRUE"></Buffer>
<Buffer Name = "BOOT2" AddrRange = "3A4200000,3A45FFFFF" OrgValue = "0" Style = "Byte" Show = "TRUE"></Buffer>
</DataPane>
', 0, 16866, 3, '', 5505281, 1025, 524288, 4, 50331649),
  (4, 'STM32F103C8T6', 5, 4, 0, 0, 3, 3, 3, 3, 0, 3, 1, 0, 65552, 'Cortex-M3; 64KB Flash; SWD',
   '<DataPane BufNum = "2">
<Buffer Name = "Flash" AddrRange = "0,FFFF" OrgValue = "FF" Style = "Byte" Show = "TRUE"></Buffer>
<Buffer Name = "OptionBytes" AddrRange = "10000,1000F" OrgValue = "FF" Style = "Word" Show = "TRUE"></Buffer>
</DataPane>
', 0, 482, 4, '', 1040, 769, 1024, 3, 83886088);
