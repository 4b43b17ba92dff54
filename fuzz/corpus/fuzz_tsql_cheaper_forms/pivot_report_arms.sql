SELECT a.*, (SELECT MAX(Value) FROM LogNumber_Detail d WHERE d.Def_LogNumber = a.Eq_Code) AS Most
FROM (
    SELECT e.Name, e.Eq_Number, o.Min_Out_Date, o.Max_Out_Date, s.*
    FROM (
        SELECT * FROM (
            SELECT Eq_Code, Out_Typ, COUNT(Code) cnt
            FROM [OperationSheet_Detail]
            WHERE DelRow = 0 AND Post_ID_Code = [dbo].[Get_ActivePost]()
            GROUP BY Eq_Code, Out_Typ
        ) p
        PIVOT( SUM(cnt) FOR Out_Typ IN ( [0], [1] ) ) AS pv1
    ) s
    LEFT JOIN dbo.Equipments e ON s.Eq_Code = e.ID_Code
    LEFT JOIN (
        SELECT Eq_Code, MIN(Out_Date) Min_Out_Date, MAX(Out_Date) Max_Out_Date
        FROM dbo.OperationSheet_Detail
        GROUP BY Eq_Code
    ) o ON s.Eq_Code = o.Eq_Code
    UNION ALL
    SELECT e.Name, e.Eq_Number, o.Min_Out_Date, o.Max_Out_Date, s.*
    FROM (
        SELECT * FROM (
            SELECT Eq_Code,
                   CASE Opr_Typ WHEN 0 THEN 1 WHEN 1 THEN 0 WHEN 2 THEN 0 ELSE NULL END Opr_Typ,
                   COUNT(Code) cnt
            FROM [Operation20kSheet_Detail]
            WHERE DelRow = 0 AND Post_ID_Code = [dbo].[Get_ActivePost]()
            GROUP BY Eq_Code, Opr_Typ
        ) p
        PIVOT( SUM(cnt) FOR Opr_Typ IN ( [0], [1] ) ) AS pv1
    ) s
    LEFT JOIN dbo.Equipments e ON s.Eq_Code = e.ID_Code
    LEFT JOIN (
        SELECT Eq_Code, MIN(Out_Date) Min_Out_Date, MAX(Out_Date) Max_Out_Date
        FROM dbo.Operation20kSheet_Detail
        GROUP BY Eq_Code
    ) o ON s.Eq_Code = o.Eq_Code
) a
ORDER BY a.Eq_Number, a.Name
