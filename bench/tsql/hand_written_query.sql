-- The report's query as one would write it for SQLite by hand: the peer of the translated query.
SELECT a.*,
       (SELECT Name FROM Posts WHERE ID_Code = (SELECT Get_ActivePost FROM Get_ActivePost)) AS ActivePost,
       (SELECT Phase_A || '/' || Phase_B || '/' || Phase_C || char(13, 10) || Date
          FROM Counter_Sheet_Detail
         WHERE DelRow = 0 AND Phase_A <> 0 AND Phase_B <> 0 AND Phase_C <> 0
           AND Def_Counter_Sheet IN (SELECT ID_Code FROM Def_Counter_Sheet WHERE Eq_Code = a.Eq_Code AND DelRow = 0)
         ORDER BY Date LIMIT 1) AS Cnt1,
       (SELECT Phase_A || '/' || Phase_B || '/' || Phase_C || char(13, 10) || Date
          FROM Counter_Sheet_Detail
         WHERE DelRow = 0 AND Phase_A <> 0 AND Phase_B <> 0 AND Phase_C <> 0
           AND Def_Counter_Sheet IN (SELECT ID_Code FROM Def_Counter_Sheet WHERE Eq_Code = a.Eq_Code AND DelRow = 0)
         ORDER BY Date DESC LIMIT 1) AS Cnt2,
       (SELECT Value || char(13, 10) || Date
          FROM LogNumber_Detail
         WHERE DelRow = 0 AND Value <> 0
           AND Def_LogNumber IN (SELECT ID_Code FROM Def_LogNumber WHERE Eq_Code = a.Eq_Code AND DelRow = 0)
         ORDER BY Date LIMIT 1) AS Nmb1,
       (SELECT Value || char(13, 10) || Date
          FROM LogNumber_Detail
         WHERE DelRow = 0 AND Value <> 0
           AND Def_LogNumber IN (SELECT ID_Code FROM Def_LogNumber WHERE Eq_Code = a.Eq_Code AND DelRow = 0)
         ORDER BY Date DESC LIMIT 1) AS Nmb2
FROM (
    SELECT e.Name, e.Eq_Number, o.Min_Out_Date, o.Max_Out_Date, s.Eq_Code, s."0", s."1"
    FROM (SELECT Eq_Code,
                 SUM(CASE WHEN Out_Typ = 0 THEN cnt END) AS "0",
                 SUM(CASE WHEN Out_Typ = 1 THEN cnt END) AS "1"
            FROM (SELECT Eq_Code, Out_Typ, COUNT(Code) AS cnt
                    FROM OperationSheet_Detail
                   WHERE DelRow = 0 AND Post_ID_Code = (SELECT Get_ActivePost FROM Get_ActivePost)
                   GROUP BY Eq_Code, Out_Typ)
           GROUP BY Eq_Code) s
    LEFT JOIN Equipments e ON s.Eq_Code = e.ID_Code
    LEFT JOIN (SELECT Eq_Code, MIN(Out_Date) AS Min_Out_Date, MAX(Out_Date) AS Max_Out_Date
                 FROM OperationSheet_Detail GROUP BY Eq_Code) o ON s.Eq_Code = o.Eq_Code
    UNION ALL
    SELECT e.Name, e.Eq_Number, o.Min_Out_Date, o.Max_Out_Date, s.Eq_Code, s."0", s."1"
    FROM (SELECT Eq_Code,
                 SUM(CASE WHEN Opr_Typ = 0 THEN cnt END) AS "0",
                 SUM(CASE WHEN Opr_Typ = 1 THEN cnt END) AS "1"
            FROM (SELECT Eq_Code,
                         CASE Opr_Typ WHEN 0 THEN 1 WHEN 1 THEN 0 WHEN 2 THEN 0 END AS Opr_Typ,
                         COUNT(Code) AS cnt
                    FROM Operation20kSheet_Detail
                   WHERE DelRow = 0 AND Post_ID_Code = (SELECT Get_ActivePost FROM Get_ActivePost)
                   GROUP BY Eq_Code, Operation20kSheet_Detail.Opr_Typ)
           GROUP BY Eq_Code) s
    LEFT JOIN Equipments e ON s.Eq_Code = e.ID_Code
    LEFT JOIN (SELECT Eq_Code, MIN(Out_Date) AS Min_Out_Date, MAX(Out_Date) AS Max_Out_Date
                 FROM Operation20kSheet_Detail GROUP BY Eq_Code) o ON s.Eq_Code = o.Eq_Code
) a
ORDER BY a.Eq_Number, a.Name
