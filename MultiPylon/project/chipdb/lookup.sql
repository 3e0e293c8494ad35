-- Name tables shared by the demo databases of every family.
INSERT INTO manufacture (id, name) VALUES
  (1, 'Winbond'), (2, 'Macronix'), (3, 'Microchip'), (4, 'GigaDevice'),
  (5, 'STMicroelectronics'), (6, 'Samsung'), (7, 'Micron');
INSERT INTO package (id, name) VALUES
  (1, 'SOP8'), (2, 'WSON8'), (3, 'LQFP48'), (4, 'FBGA153'), (5, 'TSSOP8'), (6, 'TSOP48');
INSERT INTO chiptype (id, name) VALUES
  (1, 'SPI NOR'), (2, 'Serial EEPROM'), (3, 'MCU'), (4, 'eMMC'), (5, 'NAND');
INSERT INTO algofile (id, name) VALUES
  (1, 'spinor_zt.ko'), (2, 'i2ceep_zt.ko'), (3, 'stm32f1_zt.ko'), (4, 'emmc_zt.ko'), (5, 'nand_zt.ko');
INSERT INTO fpgafile (id, name) VALUES
  (1, 'fpga_spi.bin'), (2, 'fpga_i2c.bin'), (3, 'fpga_swd.bin'), (4, 'fpga_emmc.bin'),
  (5, 'fpga_emmc_g8.bin'), (6, 'fpga_nand.bin');
INSERT INTO appfile (id, name) VALUES
  (1, 'app_spinor.bin'), (2, 'app_eeprom.bin'), (3, 'app_mcu.bin'), (4, 'app_emmc.bin'), (5, 'app_nand.bin');
INSERT INTO spcfile (id, name) VALUES (1, 'stm32f1_ob.spc');
INSERT INTO mstkofile (id, name) VALUES (1, 'emmc_master.mstk');
INSERT INTO helpfile (id, name) VALUES
  (1, 'W25Q128JV.htm'), (2, 'AT24C02C.htm'), (3, 'STM32F103.htm'), (4, 'KLMxGxJETD.htm');
