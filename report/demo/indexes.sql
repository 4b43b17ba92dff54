-- Created after the data is loaded. The counts read the first index of each sheet table alone;
-- the date range the second; the per-row readings find a breaker's definitions and then its
-- readings in date order.
CREATE INDEX OperationSheet_Detail_Count
    ON OperationSheet_Detail (Post_ID_Code, DelRow, Eq_Code, Out_Typ, Code);
CREATE INDEX OperationSheet_Detail_Dates ON OperationSheet_Detail (Eq_Code, Out_Date);
CREATE INDEX Operation20kSheet_Detail_Count
    ON Operation20kSheet_Detail (Post_ID_Code, DelRow, Eq_Code, Opr_Typ, Code);
CREATE INDEX Operation20kSheet_Detail_Dates ON Operation20kSheet_Detail (Eq_Code, Out_Date);
CREATE INDEX Def_Counter_Sheet_Eq ON Def_Counter_Sheet (Eq_Code, DelRow, ID_Code);
CREATE INDEX Counter_Sheet_Detail_Def
    ON Counter_Sheet_Detail (Def_Counter_Sheet, Date, DelRow, Phase_A, Phase_B, Phase_C);
CREATE INDEX Def_LogNumber_Eq ON Def_LogNumber (Eq_Code, DelRow, ID_Code);
CREATE INDEX LogNumber_Detail_Def ON LogNumber_Detail (Def_LogNumber, Date, DelRow, Value);
ANALYZE;
